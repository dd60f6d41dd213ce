# Prints the values Blender reads from an EXR at the given samples (column
# and row from the top-left), and the image's size:
#   blender -b --python blender_exr_values.py -- map.exr C,R [C,R ...]
import sys

import bpy

args = sys.argv[sys.argv.index("--") + 1:]
image = bpy.data.images.load(args[0])
width, height = image.size
pixels = image.pixels[:]
print("SIZE %d %d float=%s" % (width, height, image.is_float))
for place in args[1:]:
    column, row = (int(n) for n in place.split(","))
    # Blender's rows run from the bottom.
    at = ((height - 1 - row) * width + column) * 4
    print("VALUE %d,%d %.4f" % (column, row, pixels[at]))
