# Imports one file into an empty Blender scene, as a user would with
# File > Import, and prints what Blender made of it as one JSON line after
# "KOLM-RESULT ": the meshes' sizes, their smooth shading and how far the
# normals Blender shades with are from the area-weighted normals of the
# imported surface, the texture coordinates at every vertex against the
# map's texel centres, and the image textures of the materials.
#   blender -b --factory-startup --python blender_look.py -- FILE [RENDER.png]
import json
import math
import sys

import numpy

# Debian's Blender 3.4 glTF importer still uses the alias that numpy dropped.
numpy.bool = numpy.bool_

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
path = args[0]
bpy.ops.wm.read_factory_settings(use_empty=True)
extension = path.rsplit(".", 1)[-1].lower()
importers = {
    "glb": lambda: bpy.ops.import_scene.gltf(filepath=path),
    "gltf": lambda: bpy.ops.import_scene.gltf(filepath=path),
    "obj": lambda: bpy.ops.wm.obj_import(filepath=path),
    "stl": lambda: bpy.ops.import_mesh.stl(filepath=path),
    "ply": lambda: bpy.ops.import_mesh.ply(filepath=path),
    "fbx": lambda: bpy.ops.import_scene.fbx(filepath=path),
    "dae": lambda: bpy.ops.wm.collada_import(filepath=path),
    "x3d": lambda: bpy.ops.import_scene.x3d(filepath=path),
}
result = {"imported": False, "error": ""}
try:
    result["imported"] = "FINISHED" in importers[extension]()
except Exception as error:  # the importer's own refusal
    result["error"] = str(error).strip().splitlines()[-1] if str(error).strip() else repr(error)

meshes = []
for obj in bpy.context.scene.objects:
    if obj.type != "MESH":
        continue
    mesh = obj.data
    world = obj.matrix_world
    mesh.calc_normals_split()
    positions = [world @ v.co for v in mesh.vertices]
    rotation = world.to_3x3().normalized()
    # Area-weighted normals of the surface, summed per position so that
    # vertices split by a format join again.
    sums = {}
    key = lambda p: (round(p.x, 3), round(p.y, 3), round(p.z, 3))
    for polygon in mesh.polygons:
        corners = [positions[i] for i in polygon.vertices]
        n = (corners[1] - corners[0]).cross(corners[2] - corners[0])
        for p in corners:
            sums[key(p)] = sums.get(key(p), n * 0) + n
    worst = 0.0
    flat = 0.0
    smooth_faces = sum(1 for p in mesh.polygons if p.use_smooth)
    for polygon in mesh.polygons:
        face_normal = (rotation @ polygon.normal).normalized()
        for loop_index in polygon.loop_indices:
            loop = mesh.loops[loop_index]
            shaded = (rotation @ loop.normal).normalized()
            expected = sums[key(positions[loop.vertex_index])].normalized()
            worst = max(worst, math.degrees(shaded.angle(expected, 0.0)))
            flat = max(flat, math.degrees(shaded.angle(face_normal, 0.0)))
    uv_error = None
    if mesh.uv_layers.active is not None:
        uv_error = 0.0
        for loop in mesh.loops:
            p = positions[loop.vertex_index]
            u, v = mesh.uv_layers.active.data[loop.index].uv
            uv_error = max(uv_error, abs(u - (p.x + 0.5) / 320), abs(v - (1 - (p.y + 0.5) / 200)))
    images = []
    for slot in obj.material_slots:
        if slot.material is None or not slot.material.use_nodes:
            continue
        for node in slot.material.node_tree.nodes:
            if node.type == "TEX_IMAGE" and node.image is not None:
                linked = any(link.to_node.type == "BSDF_PRINCIPLED" and link.to_socket.name == "Base Color"
                             for link in node.outputs["Color"].links)
                images.append({"size": list(node.image.size), "base_color": linked})
    meshes.append({
        "vertices": len(mesh.vertices),
        "faces": len(mesh.polygons),
        "smooth_faces": smooth_faces,
        "normal_deviation": worst,
        "normal_off_face": flat,
        "uv_error": uv_error,
        "images": images,
        "min": [min(p[k] for p in positions) for k in range(3)],
        "max": [max(p[k] for p in positions) for k in range(3)],
    })
result["meshes"] = meshes

if len(args) > 1 and meshes:
    # A small picture of what was imported, rendered on the CPU.
    scene = bpy.context.scene
    low = [min(m["min"][k] for m in meshes) for k in range(3)]
    high = [max(m["max"][k] for m in meshes) for k in range(3)]
    centre = [(low[k] + high[k]) / 2 for k in range(3)]
    size = max(high[0] - low[0], high[1] - low[1])
    camera = bpy.data.objects.new("Camera", bpy.data.cameras.new("Camera"))
    scene.collection.objects.link(camera)
    camera.location = (centre[0], centre[1] - 1.0 * size, centre[2] + 1.3 * size)
    direction = __import__("mathutils").Vector(centre) - camera.location
    camera.rotation_euler = direction.to_track_quat("-Z", "Y").to_euler()
    scene.camera = camera
    sun = bpy.data.objects.new("Sun", bpy.data.lights.new("Sun", "SUN"))
    sun.data.energy = 4
    sun.rotation_euler = (math.radians(50), math.radians(-25), math.radians(30))
    scene.collection.objects.link(sun)
    world = bpy.data.worlds.new("World")
    world.color = (0.35, 0.4, 0.45)
    scene.world = world
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 64
    # Debian builds Blender without OpenImageDenoise.
    scene.cycles.use_denoising = False
    scene.render.resolution_x, scene.render.resolution_y = 400, 250
    scene.render.image_settings.file_format = "PNG"
    scene.render.filepath = args[1]
    bpy.ops.render.render(write_still=True)

print("KOLM-RESULT " + json.dumps(result))
sys.stdout.flush()
