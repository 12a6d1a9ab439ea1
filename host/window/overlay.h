#pragma once
// What the window draws over the picture (messages, the seek bar, help, a study view), through
// Dear ImGui. The overlay knows nothing of what is shown: it is a list of layers, each drawing with
// ImGui's calls when it has something to show. Where the window has a renderer (a graphics
// processor) it draws through it; otherwise onto the window's own pixels through SDL's software
// renderer, after the picture. It draws onto the window only: screenshots and exports are made from
// the frame itself and never hold it. With no layer showing, nothing of ImGui runs at all.
#include <SDL.h>

#include <chrono>
#include <optional>
#include <vector>

struct ImFont;
struct ImGuiContext;

namespace mode13 {

using OverlayClock = std::chrono::steady_clock;

class Overlay;

// Where a layer may draw, in the window's pixels (ImGui's coordinates).
struct OverlayArea {
  SDL_Rect window;    // the whole window: x = y = 0
  SDL_Rect picture;   // the picture inside it, borders excluded
  float text_height;  // the height of a line of the overlay's font
  Overlay* overlay;   // for shade()
};

class OverlayLayer {
 public:
  virtual ~OverlayLayer() = default;
  // Whether the layer draws anything at `now`.
  virtual bool visible(OverlayClock::time_point now) const = 0;
  // Its drawing, with ImGui's calls (inside an ImGui frame the overlay has begun).
  virtual void build(OverlayClock::time_point now, const OverlayArea& area) = 0;
  // When it next changes by itself (a message fading, a bar hiding), so the window draws again
  // then; none when it only changes on events.
  virtual std::optional<OverlayClock::time_point> next_change(OverlayClock::time_point now) const {
    (void)now;
    return std::nullopt;
  }
};

class Overlay {
 public:
  // `renderer` is the window's, or null where the window shows its own pixels.
  Overlay(SDL_Window* window, SDL_Renderer* renderer);
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // Drawn in the order added, later ones over earlier ones; the layers stay the caller's.
  void add(OverlayLayer& layer) { layers_.push_back(&layer); }

  // Every event of the window goes through here first. True when an ImGui widget of a layer takes
  // it (a click on a button of the study view), so the player leaves it alone.
  bool handle(const SDL_Event& event);

  // Whether any layer shows something, and when the next one changes by itself.
  bool visible(OverlayClock::time_point now) const;
  std::optional<OverlayClock::time_point> next_change(OverlayClock::time_point now) const;

  // Draws the visible layers over what the window holds now: through the renderer before it is
  // presented, or onto `surface` (the window's pixels) before it is updated. Does nothing when no
  // layer is visible.
  void draw(const SDL_Rect& picture, SDL_Surface* surface);

  // From a layer's build(): darkens `area` of the window behind everything the layers draw with
  // ImGui, by `top` at its top edge to `bottom` at its bottom (0 clear, 1 black). On the window's
  // own pixels this is done straight on them: SDL's software renderer blends a textured triangle
  // pixel by pixel through its slowest path, about 30 times the cost (a seek bar's band and track
  // drawn so took a third of a core at 70 frames a second).
  void shade(const SDL_Rect& area, float top, float bottom);
  // Likewise a rectangle of one colour at `opacity`, behind what the layers draw with ImGui.
  void fill(const SDL_Rect& area, SDL_Color colour, float opacity);

  // The font's line height for a window `height` pixels high.
  static float text_height_for(int height);

 private:
  void fit_font(int window_height);
  bool use_renderer(SDL_Renderer* renderer);

  SDL_Window* window_;
  SDL_Renderer* window_renderer_;
  SDL_Renderer* software_ = nullptr;  // onto the window's pixels
  SDL_Surface* software_target_ = nullptr;
  SDL_Renderer* backend_renderer_ = nullptr;  // the one ImGui's renderer backend is set up for
  ImGuiContext* context_ = nullptr;
  float font_pixels_ = 0;
  std::vector<OverlayLayer*> layers_;
  struct Shade {
    SDL_Rect area;
    SDL_Color colour;
    float top, bottom;  // the colour's opacity at the top and at the bottom
  };
  std::vector<Shade> shades_;
};

}  // namespace mode13
