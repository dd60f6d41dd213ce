# Imports the glTF tiles named after "--" into one Blender scene, joins them
# into one object and merges its vertices by distance at Blender's default
# (Ctrl+J, then Merge by Distance in Edit Mode), as a user does to weld
# tiles, and prints one JSON line after "KOLM-RESULT ": the faces, and the
# edges of one face only (the mesh's border) that do not lie on the outline
# of the whole: a crack or a T-junction between tiles.
#   blender -b --factory-startup --python blender_tiles_look.py -- A.glb B.glb ...
import json
import sys

import numpy

# Debian's Blender 3.4 glTF importer still uses the alias that numpy dropped.
numpy.bool = numpy.bool_

import bmesh
import bpy

bpy.ops.wm.read_factory_settings(use_empty=True)
for path in sys.argv[sys.argv.index("--") + 1:]:
    bpy.ops.import_scene.gltf(filepath=path)
meshes = [obj for obj in bpy.context.scene.objects if obj.type == "MESH"]
bpy.ops.object.select_all(action="DESELECT")
for obj in meshes:
    obj.select_set(True)
bpy.context.view_layer.objects.active = meshes[-1]
bpy.ops.object.join()
joined = bpy.context.view_layer.objects.active
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.select_all(action="SELECT")
bpy.ops.mesh.remove_doubles()
bpy.ops.object.mode_set(mode="OBJECT")
whole = bmesh.new()
whole.from_mesh(joined.data)
xs = [v.co.x for v in whole.verts]
ys = [v.co.y for v in whole.verts]
box = (min(xs), max(xs), min(ys), max(ys))


def on_outline(v):
    return min(abs(v.co.x - box[0]), abs(v.co.x - box[1]), abs(v.co.y - box[2]), abs(v.co.y - box[3])) < 1e-3


inner = sum(1 for e in whole.edges if len(e.link_faces) == 1 and not all(on_outline(v) for v in e.verts))
print("KOLM-RESULT " + json.dumps({"faces": len(whole.faces), "inner_border_edges": inner}))
sys.stdout.flush()
