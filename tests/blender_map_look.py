# Imports a map's mesh into an empty Blender scene, as a user would with
# File > Import, and prints one JSON line after "KOLM-RESULT ": where the
# highest and the lowest vertex lie, the polygons, the sizes of the
# materials' images, and how far the pixel of the first image under each
# corner's texture coordinates is from the gray level of its height between
# LOW and HIGH metres (0 to 255).
#   blender -b --factory-startup --python blender_map_look.py -- FILE LOW HIGH
import json
import sys

import numpy

# Debian's Blender 3.4 glTF importer still uses the alias that numpy dropped.
numpy.bool = numpy.bool_

import bpy

path, low, high = sys.argv[sys.argv.index("--") + 1:][:3]
low, high = float(low), float(high)
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=path)
result = {"highest": None, "lowest": None, "polygons": 0, "images": [], "worst_pixel": None}
for obj in bpy.context.scene.objects:
    if obj.type != "MESH":
        continue
    mesh = obj.data
    positions = [obj.matrix_world @ v.co for v in mesh.vertices]
    top = max(positions, key=lambda p: p.z)
    result["highest"] = [round(top.x, 3), round(top.y, 3), round(top.z, 3)]
    bottom = min(positions, key=lambda p: p.z)
    result["lowest"] = [round(bottom.x, 3), round(bottom.y, 3), round(bottom.z, 3)]
    result["polygons"] += len(mesh.polygons)
    image = None
    for slot in obj.material_slots:
        for node in slot.material.node_tree.nodes if slot.material and slot.material.use_nodes else []:
            if node.type == "TEX_IMAGE" and node.image is not None:
                result["images"].append(list(node.image.size))
                image = image or node.image
    if image is not None and mesh.uv_layers.active is not None:
        width, height = image.size
        pixels = numpy.array(image.pixels[:]).reshape(height, width, image.channels)
        worst = 0.0
        for loop in mesh.loops:
            u, v = mesh.uv_layers.active.data[loop.index].uv
            x, y = round(u * (width - 1)), round(v * (height - 1))
            gray = pixels[y][x][0] * 255
            want = (positions[loop.vertex_index].z - low) / (high - low) * 255
            worst = max(worst, abs(gray - want))
        result["worst_pixel"] = round(worst, 1)
print("KOLM-RESULT " + json.dumps(result))
sys.stdout.flush()
