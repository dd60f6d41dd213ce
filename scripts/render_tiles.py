# Imports every glTF file named after "--" but the last into one Blender
# scene, each where its file places it, and renders the scene from the
# south-east above into the last name, on the CPU.
#   blender -b --factory-startup --python render_tiles.py -- A.glb B.glb ... OUT.png
import math
import sys

import numpy

# Debian's Blender 3.4 glTF importer still uses the alias that numpy dropped.
numpy.bool = numpy.bool_

import bpy
import mathutils

args = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
for path in args[:-1]:
    bpy.ops.import_scene.gltf(filepath=path)
points = [o.matrix_world @ mathutils.Vector(c) for o in bpy.context.scene.objects if o.type == "MESH"
          for c in o.bound_box]
low = [min(p[k] for p in points) for k in range(3)]
high = [max(p[k] for p in points) for k in range(3)]
centre = mathutils.Vector([(low[k] + high[k]) / 2 for k in range(3)])
size = max(high[0] - low[0], high[1] - low[1])
scene = bpy.context.scene
camera = bpy.data.objects.new("Camera", bpy.data.cameras.new("Camera"))
camera.data.clip_end = 10 * size
scene.collection.objects.link(camera)
camera.location = centre + mathutils.Vector((0.45 * size, -1.7 * size, 1.5 * size))
camera.rotation_euler = (centre - camera.location).to_track_quat("-Z", "Y").to_euler()
scene.camera = camera
sun = bpy.data.objects.new("Sun", bpy.data.lights.new("Sun", "SUN"))
sun.data.energy = 3
sun.rotation_euler = (math.radians(50), math.radians(-20), math.radians(40))
scene.collection.objects.link(sun)
world = bpy.data.worlds.new("World")
world.color = (0.5, 0.6, 0.7)
scene.world = world
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 48
# Debian builds Blender without OpenImageDenoise.
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = 800, 500
scene.render.image_settings.file_format = "PNG"
scene.render.filepath = args[-1]
bpy.ops.render.render(write_still=True)
