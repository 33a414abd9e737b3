#pragma once

// The common base of the parts a drawable model owns, telling them apart.
class Kag_ModelComponent {
public:
    enum Kind { MATERIAL = 0, BODY = 3 };

    explicit Kag_ModelComponent(int kind_)
        : kind(kind_)
    {
    }
    virtual ~Kag_ModelComponent();

    int kind;
};
