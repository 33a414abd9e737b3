import bpy, sys
bpy.ops.wm.read_factory_settings(use_empty=True)
arm = bpy.data.armatures.new("Rig")
obj = bpy.data.objects.new("Rig", arm)
bpy.context.scene.collection.objects.link(obj)
bpy.context.view_layer.objects.active = obj
bpy.ops.object.mode_set(mode='EDIT')
def bone(name, head, tail, parent=None):
    b = arm.edit_bones.new(name)
    b.head = head; b.tail = tail
    if parent: b.parent = arm.edit_bones[parent]; b.use_connect = False
    return b
bone("Hips", (0,0,1), (0,0,1.2))
bone("Spine", (0,0,1.2), (0,0,1.6), "Hips")
bone("Head", (0,0,1.6), (0,0,1.9), "Spine")
bone("Left Arm", (0.2,0,1.5), (0.6,0,1.5), "Spine")
bone("Right Arm", (-0.2,0,1.5), (-0.6,0,1.5), "Spine")
bone("LeftLeg", (0.1,0,1), (0.1,0,0.1), "Hips")
bone("RightLeg", (-0.1,0,1), (-0.1,0,0.1), "Hips")
bpy.ops.object.mode_set(mode='POSE')
orders = {"Hips":"XYZ","Spine":"YZX","Head":"ZYX","Left Arm":"XZY","Right Arm":"YXZ","LeftLeg":"ZXY","RightLeg":"XYZ"}
scene = bpy.context.scene
scene.frame_start = 1; scene.frame_end = 12
import math
for pb in obj.pose.bones:
    pb.rotation_mode = orders[pb.name]
for f in range(1, 13):
    scene.frame_set(f)
    for i, pb in enumerate(obj.pose.bones):
        pb.rotation_euler = (0.3*math.sin(f*0.5+i), 0.2*math.cos(f*0.3+i), 0.25*math.sin(f*0.7-i))
        pb.keyframe_insert("rotation_euler", frame=f)
        if pb.name == "Hips":
            pb.location = (0.05*f, 0.01*f, 0.02*math.sin(f))
            pb.keyframe_insert("location", frame=f)
out = sys.argv[sys.argv.index("--")+1]
bpy.ops.export_anim.bvh(filepath=out + "_native.bvh", frame_start=1, frame_end=12, rotate_mode='NATIVE', root_transform_only=False)
bpy.ops.export_anim.bvh(filepath=out + "_zyx.bvh", frame_start=1, frame_end=6, rotate_mode='ZYX', root_transform_only=True)
