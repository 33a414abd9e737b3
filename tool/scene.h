#pragma once
// The renderer's scene: a KagScene whose render is the standard one.

#include "scene/scene.h"

class Scene : public KagScene {
public:
    ~Scene() override = default;
    void render(KgGLConfig& config, KagRenderCallback callback, void* data) override
    {
        standardRender(config, callback, data);
    }
};
