# Exports the OBJ/MTL fixtures blender_scene.* and blender_tris.* from
# Blender's own default scene plus two primitives:
#   blender -b --factory-startup --python blender_export.py -- <output dir>
import sys
import bpy

out = sys.argv[sys.argv.index("--") + 1]
bpy.ops.mesh.primitive_uv_sphere_add(segments=8, ring_count=4, location=(3, 0, 0))
ball = bpy.context.active_object
ball.name = "Ball"
bpy.ops.object.shade_smooth()
bpy.ops.mesh.primitive_cylinder_add(vertices=6, location=(-3, 0, 0))
bpy.context.active_object.name = "Post"
skin = bpy.data.materials.new("Skin Light")
skin.diffuse_color = (0.8, 0.3, 0.2, 1.0)
eyes = bpy.data.materials.new("eyes")
eyes.diffuse_color = (0.1, 0.2, 0.9, 1.0)
ball.data.materials.append(skin)
ball.data.materials.append(eyes)
for i, poly in enumerate(ball.data.polygons):
    poly.material_index = 1 if i % 5 == 0 else 0
bpy.ops.wm.obj_export(filepath=out + "/blender_scene.obj", export_object_groups=True)
bpy.ops.wm.obj_export(filepath=out + "/blender_tris.obj", export_triangulated_mesh=True,
                      export_material_groups=True, export_normals=False)
