# Renders a height map as terrain in Blender, on the CPU: a grid mesh of its
# samples in metres, lit by a low sun.
#   blender -b --factory-startup -noaudio --python render_terrain.py -- \
#       MAP.r16 SIDE X Y N CELL LOW HIGH OUT.png
# renders the N x N samples from (X, Y) of the SIDE x SIDE map, CELL metres
# apart, sample 0 at LOW metres and 65535 at HIGH;
#   blender -b --factory-startup -noaudio --python render_terrain.py -- \
#       MAP.raw WIDTH HEIGHT EAST NORTH TALL OUT.png
# renders a WIDTH x HEIGHT map of little-endian float metres (as gdal_translate
# -of ENVI -ot Float32 writes it), its columns EAST metres apart and its rows
# NORTH, its heights TALL times as high. Maps of the same ground extent come
# out at the same scale, in the same light.
import sys

import numpy
import bpy
from mathutils import Vector

args = sys.argv[sys.argv.index("--") + 1:]
if len(args) == 9:
    path, side, x0, y0, n = args[0], int(args[1]), int(args[2]), int(args[3]), int(args[4])
    cell, low, high, out = float(args[5]), float(args[6]), float(args[7]), args[8]
    samples = numpy.fromfile(path, dtype="<u2").reshape(side, side)[y0:y0 + n, x0:x0 + n]
    metres = low + samples.astype(numpy.float64) * ((high - low) / 65535)
    east = north = cell
else:
    path, width, height = args[0], int(args[1]), int(args[2])
    east, north, tall, out = float(args[3]), float(args[4]), float(args[5]), args[6]
    metres = numpy.fromfile(path, dtype="<f4").reshape(height, width).astype(numpy.float64) * tall

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
rows_n, columns_n = metres.shape
columns, rows = numpy.meshgrid(numpy.arange(columns_n), numpy.arange(rows_n))
vertices = numpy.column_stack([columns.ravel() * east, -rows.ravel() * north, metres.ravel()])
top = (rows[:-1, :-1] * columns_n + columns[:-1, :-1]).ravel()
faces = numpy.column_stack([top, top + columns_n, top + columns_n + 1, top + 1])
mesh = bpy.data.meshes.new("terrain")
mesh.from_pydata(vertices.tolist(), [], faces.tolist())
mesh.polygons.foreach_set("use_smooth", [True] * len(mesh.polygons))
mesh.update()
terrain = bpy.data.objects.new("terrain", mesh)
scene.collection.objects.link(terrain)
material = bpy.data.materials.new("ground")
material.use_nodes = True
material.node_tree.nodes["Principled BSDF"].inputs["Base Color"].default_value = (0.32, 0.30, 0.26, 1)
material.node_tree.nodes["Principled BSDF"].inputs["Roughness"].default_value = 0.9
mesh.materials.append(material)

size = max(columns_n * east, rows_n * north)
centre = Vector((columns_n * east / 2, -rows_n * north / 2, float(metres.mean())))
camera = bpy.data.objects.new("camera", bpy.data.cameras.new("camera"))
scene.collection.objects.link(camera)
camera.location = centre + Vector((0, -0.8 * size, 0.75 * size))
camera.rotation_euler = (centre - camera.location).to_track_quat("-Z", "Y").to_euler()
camera.data.lens = 40
camera.data.clip_start = size / 1000
camera.data.clip_end = 10 * size
scene.camera = camera
sun = bpy.data.objects.new("sun", bpy.data.lights.new("sun", "SUN"))
sun.data.energy = 2.2
sun.rotation_euler = (1.2, 0.0, 2.2)
scene.collection.objects.link(sun)
scene.world = bpy.data.worlds.new("sky")
scene.world.color = (0.35, 0.4, 0.5)
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 24
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = 640, 400
scene.render.image_settings.file_format = "PNG"
scene.render.filepath = out
bpy.ops.render.render(write_still=True)
