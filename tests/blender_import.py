# Imports each file named after "--" into an empty Blender scene and prints
# one line for it: "IMPORTED <file> <meshes> <polygons> <r> <g> <b>", the
# colour being the first material's base colour, or "FAILED <file> <why>".
import sys

import bpy
import numpy

# Debian's Blender 3.4 runs with a numpy that no longer has numpy.bool, which
# its glTF importer still uses.
if not hasattr(numpy, "bool"):
    numpy.bool = numpy.bool_

IMPORTERS = {
    "glb": lambda f: bpy.ops.import_scene.gltf(filepath=f),
    "gltf": lambda f: bpy.ops.import_scene.gltf(filepath=f),
    "obj": lambda f: bpy.ops.wm.obj_import(filepath=f),
    "stl": lambda f: bpy.ops.import_mesh.stl(filepath=f),
    "ply": lambda f: bpy.ops.import_mesh.ply(filepath=f),
    "x3d": lambda f: bpy.ops.import_scene.x3d(filepath=f),
    "dae": lambda f: bpy.ops.wm.collada_import(filepath=f),
    "fbx": lambda f: bpy.ops.import_scene.fbx(filepath=f),
}


def base_colour(material):
    if material.use_nodes:
        for node in material.node_tree.nodes:
            if node.type == "BSDF_PRINCIPLED":
                return tuple(node.inputs["Base Color"].default_value)[:3]
    return tuple(material.diffuse_color)[:3]


for path in sys.argv[sys.argv.index("--") + 1:]:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    try:
        result = IMPORTERS[path.rsplit(".", 1)[-1]](path)
    except Exception as error:  # the importer's own report
        print("FAILED", path, str(error).replace("\n", " "))
        continue
    meshes = [o for o in bpy.data.objects if o.type == "MESH"]
    if "FINISHED" not in result or not meshes:
        print("FAILED", path, result)
        continue
    polygons = sum(len(o.data.polygons) for o in meshes)
    colour = (-1.0, -1.0, -1.0)
    for o in meshes:
        if o.material_slots and o.material_slots[0].material:
            colour = base_colour(o.material_slots[0].material)
            break
    print("IMPORTED", path, len(meshes), polygons, "%.3f %.3f %.3f" % colour)
    sys.stdout.flush()
