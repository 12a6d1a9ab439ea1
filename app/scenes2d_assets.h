#pragma once
// The embedded fonts, texts and picture as the 2D scenes take them.
#include "app/assets.h"
#include "scenes2d/picture_reveal.h"
#include "scenes2d/text_pages.h"
#include "scenes2d/title_scene.h"

namespace mode13 {

// Each throws std::logic_error if an embedded asset is shorter than its format.
TitleAssets title_assets(const EmbeddedAssets& assets);
PageAssets page_assets(const EmbeddedAssets& assets);
PictureImageData picture_image(const EmbeddedAssets& assets);

}  // namespace mode13
