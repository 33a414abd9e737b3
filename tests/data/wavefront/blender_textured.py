# Exports blender_textured.obj and .mtl with the exporter's defaults: Blender's
# default cube with two materials, "Painted Wood" whose colour, alpha and
# normal come from image textures in textures/, and a quarter-opaque "Glass"
# on two of the faces. Only the OBJ and MTL are kept.
#   blender -b --factory-startup --python blender_textured.py -- <output dir>
import os
import sys
import bpy

out = sys.argv[sys.argv.index("--") + 1]
os.makedirs(os.path.join(out, "textures"), exist_ok=True)
mat = bpy.data.materials.new("Painted Wood")
mat.use_nodes = True
nodes, links = mat.node_tree.nodes, mat.node_tree.links
bsdf = nodes["Principled BSDF"]
bsdf.inputs["Roughness"].default_value = 0.25


def image(name):
    img = bpy.data.images.new(name, 2, 2)
    img.filepath_raw = os.path.join(out, "textures", name)
    img.file_format = "PNG"
    img.save()
    node = nodes.new("ShaderNodeTexImage")
    node.image = img
    return node


links.new(image("wood.png").outputs["Color"], bsdf.inputs["Base Color"])
links.new(image("wood_alpha.png").outputs["Alpha"], bsdf.inputs["Alpha"])
normal = nodes.new("ShaderNodeNormalMap")
normal.inputs["Strength"].default_value = 0.5
links.new(image("wood_normal.png").outputs["Color"], normal.inputs["Color"])
links.new(normal.outputs["Normal"], bsdf.inputs["Normal"])
cube = bpy.data.objects["Cube"]
glass = bpy.data.materials.new("Glass")
glass.diffuse_color = (0.2, 0.6, 0.4, 0.25)
cube.data.materials.clear()
cube.data.materials.append(mat)
cube.data.materials.append(glass)
for poly in cube.data.polygons:
    poly.material_index = 1 if poly.index in (1, 4) else 0
bpy.ops.wm.obj_export(filepath=os.path.join(out, "blender_textured.obj"), path_mode="RELATIVE")
