/*
 * Converts between a width and height pair and the stored aspect and diagonal, using diagonal² =
 * height² · (aspect² + 1).
 */
#include "toolkit/film_back.h"

#include <cmath>

void KtFilmBack::setSize(float width, float height)
{
    aspect = width / height;
    // 36 by 24 gives aspect 1.5 and diagonal sqrt(576 · 3.25), about 43.27.
    diagonal = std::sqrt(height * height * (aspect * aspect + 1.0f));
}

float KtFilmBack::height() const
{
    if (!(aspect > 0.0f || std::isnan(aspect) || diagonal > 0.0f))
        return 0.0f;
    return std::sqrt(diagonal * diagonal / (1.0f + aspect * aspect));
}

float KtFilmBack::width() const
{
    if (!(aspect > 0.0f || std::isnan(aspect) || diagonal > 0.0f))
        return 0.0f;
    return height() * aspect;
}
