/*
 * Draws the added layers over the window's picture with Dear ImGui. draw() picks the target (the
 * window's renderer, or a software one made for the surface), moves ImGui's backend to it, fits
 * the font to the window and lets each visible layer build. While building, layers queue
 * rectangles in shades_, which land behind ImGui's own shapes: blend() puts them straight on the
 * surface, or the background list carries them to the renderer.
 */
#include "host/window/overlay.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mode13 {

namespace {

// ImGui's own font is drawn from pixels 13 high; whole multiples of that keep it sharp.
constexpr int FontUnit = 13;

}  // namespace

Overlay::Overlay(SDL_Window* window, SDL_Renderer* renderer)
    : window_(window), window_renderer_(renderer) {
  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing written beside the program
  io.LogFilename = nullptr;
  // The window hides and shows the pointer itself.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForSDLRenderer(window_);
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  fit_font(h);
}

// The renderer backend holds a font texture made on its renderer, so it is shut down while
// software_ still exists; both backends go before the context that keeps their state.
Overlay::~Overlay() {
  ImGui::SetCurrentContext(context_);
  if (backend_renderer_) ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context_);
  if (software_) SDL_DestroyRenderer(software_);
}

// Rounds height / 520 to the nearest whole, at least 1: 480 gives 740 / 520 = 1, so 13 pixels;
// 1080 gives 1340 / 520 = 2, so 26.
float Overlay::text_height_for(int height) {
  // About 40 lines to the window's height, in whole multiples of the font's own pixels.
  return static_cast<float>(FontUnit * std::max(1, (height + FontUnit * 20) / (FontUnit * 40)));
}

// Rebuilds the font atlas, so it must run outside an ImGui frame: draw() calls it before
// NewFrame().
void Overlay::fit_font(int window_height) {
  const float pixels = text_height_for(window_height);
  const int multiple = static_cast<int>(pixels) / FontUnit;
  if (pixels == font_pixels_) return;
  font_pixels_ = pixels;
  ImGuiIO& io = ImGui::GetIO();
  // The texture holds the old atlas; once it is gone, the backend's next NewFrame makes one from
  // the new atlas.
  if (backend_renderer_) ImGui_ImplSDLRenderer_DestroyFontsTexture();
  io.Fonts->Clear();
  ImFontConfig config;
  config.SizePixels = pixels;
  config.OversampleH = config.OversampleV = 1;
  config.PixelSnapH = true;
  io.Fonts->AddFontDefault(&config);
  // ScaleAllSizes multiplies the sizes in place, so each change starts from the defaults;
  // otherwise scaling by 2 and later by 3 would give 6.
  ImGui::GetStyle() = ImGuiStyle();
  ImGui::StyleColorsDark();
  ImGui::GetStyle().ScaleAllSizes(static_cast<float>(multiple));
}

void Overlay::shade(const SDL_Rect& area, float top, float bottom) {
  shades_.push_back({area, {0, 0, 0, 255}, top, bottom});
}

void Overlay::fill(const SDL_Rect& area, SDL_Color colour, float opacity) {
  shades_.push_back({area, colour, opacity, opacity});
}

namespace {

// Blends `colour` over `area` of 32-bit pixels row by row at an opacity from `top` to `bottom`,
// each colour byte alike whatever their order.
void blend(SDL_Surface* surface, SDL_Rect area, SDL_Color colour, float top, float bottom) {
  if (!surface || surface->format->BytesPerPixel != 4) return;
  SDL_Rect all{0, 0, surface->w, surface->h}, r{};
  if (!SDL_IntersectRect(&area, &all, &r)) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const std::uint32_t c = SDL_MapRGB(surface->format, colour.r, colour.g, colour.b);
  for (int y = r.y; y < r.y + r.h; ++y) {
    // Measured from the unclipped area, so clipping does not shift the gradient: 21 rows from y =
    // -10 are already halfway at row 0.
    const float along =
        area.h > 1 ? static_cast<float>(y - area.y) / static_cast<float>(area.h - 1) : 0.0f;
    // Opacity in 256ths; it must lie within 0 to 1, or `keep` would wrap. At 0.6, add is 153 and
    // keep 103: black over a byte of 200 leaves 200 * 103 >> 8 = 80.
    const auto add = static_cast<std::uint32_t>(256.0f * (top + (bottom - top) * along));
    const std::uint32_t keep = 256 - add;
    const std::uint32_t c_rb = (c & 0x00FF00FFu) * add, c_g = (c & 0x0000FF00u) * add;
    auto* p = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                               static_cast<std::ptrdiff_t>(y) * surface->pitch) +
              r.x;
    for (int x = 0; x < r.w; ++x) {
      // Two bytes share one multiplication, with 8 clear bits above each for its product; as add +
      // keep = 256, no sum passes 255 * 256. The top byte stays as it was.
      const std::uint32_t v = p[x];
      p[x] = (v & 0xFF000000u) | ((((v & 0x00FF00FFu) * keep + c_rb) >> 8) & 0x00FF00FFu) |
             ((((v & 0x0000FF00u) * keep + c_g) >> 8) & 0x0000FF00u);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

}  // namespace

// Shuts the backend down on the old renderer before setting it up on the new one. A failed setup
// leaves backend_renderer_ null, which fit_font() and the destructor check.
bool Overlay::use_renderer(SDL_Renderer* renderer) {
  if (renderer == backend_renderer_) return renderer != nullptr;
  if (backend_renderer_) ImGui_ImplSDLRenderer_Shutdown();
  backend_renderer_ = nullptr;
  if (!renderer || !ImGui_ImplSDLRenderer_Init(renderer)) return false;
  backend_renderer_ = renderer;
  return true;
}

bool Overlay::handle(const SDL_Event& event) {
  ImGui::SetCurrentContext(context_);
  ImGui_ImplSDL2_ProcessEvent(&event);
  // Only a widget under the pointer takes a click; the overlay's drawings take nothing.
  const bool mouse = event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP ||
                     event.type == SDL_MOUSEWHEEL;
  return mouse && ImGui::GetIO().WantCaptureMouse &&
         ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow);
}

bool Overlay::visible(OverlayClock::time_point now) const {
  return std::any_of(layers_.begin(), layers_.end(),
                     [now](const OverlayLayer* l) { return l->visible(now); });
}

std::optional<OverlayClock::time_point> Overlay::next_change(OverlayClock::time_point now) const {
  std::optional<OverlayClock::time_point> next;
  for (const OverlayLayer* l : layers_) {
    if (const auto t = l->next_change(now); t && (!next || *t < *next)) next = t;
  }
  return next;
}

void Overlay::draw(const SDL_Rect& picture, SDL_Surface* surface) {
  const OverlayClock::time_point now = OverlayClock::now();
  if (!visible(now)) return;
  ImGui::SetCurrentContext(context_);
  SDL_Renderer* target = window_renderer_;
  if (!target) {
    if (!surface) return;
    // The window hands out another surface when it is resized.
    if (surface != software_target_ || !software_) {
      // The backend must let go of the old software renderer before that is destroyed.
      if (backend_renderer_ == software_) use_renderer(nullptr);
      if (software_) SDL_DestroyRenderer(software_);
      software_ = SDL_CreateSoftwareRenderer(surface);
      software_target_ = software_ ? surface : nullptr;
    }
    target = software_;
  }
  if (!use_renderer(target)) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  fit_font(h);
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  const OverlayArea area{{0, 0, w, h}, picture, font_pixels_, this};
  shades_.clear();
  for (OverlayLayer* l : layers_)
    if (l->visible(now)) l->build(now, area);
  if (target == software_) {
    // These reach the pixels now, ImGui's shapes only at RenderDrawData below, so the shades end
    // up behind.
    for (const Shade& sh : shades_) blend(surface, sh.area, sh.colour, sh.top, sh.bottom);
  } else {
    ImDrawList* behind = ImGui::GetBackgroundDrawList();
    for (const Shade& sh : shades_) {
      const auto f = [](int v) { return static_cast<float>(v); };
      const SDL_Color c = sh.colour;
      const auto top = IM_COL32(c.r, c.g, c.b, static_cast<int>(sh.top * 255));
      const auto bottom = IM_COL32(c.r, c.g, c.b, static_cast<int>(sh.bottom * 255));
      // The colours go clockwise from the top left corner, hence top twice, then bottom twice.
      behind->AddRectFilledMultiColor({f(sh.area.x), f(sh.area.y)},
                                      {f(sh.area.x + sh.area.w), f(sh.area.y + sh.area.h)}, top,
                                      top, bottom, bottom);
    }
  }
  ImGui::Render();
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  // SDL queues drawing commands; this carries them out, so the surface is complete when draw()
  // returns.
  if (target == software_) SDL_RenderFlush(software_);
}

}  // namespace mode13
