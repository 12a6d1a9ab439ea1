#include "render3d/depth_order.h"

#include <algorithm>

namespace mode13 {

void reset_face_order(FaceOrder& order, std::uint16_t count) {
  const std::uint16_t n = std::min(count, MaxFaces);
  for (std::uint16_t i = 0; i < n; ++i) order.face[i] = i;
}

void sort_faces_by_depth(const Mesh& mesh, std::uint16_t face_count,
                         const ProjectedVertices& projected, FaceKeys& keys, FaceOrder& order) {
  const int n = std::min(face_count, MaxFaces);
  for (int f = 0; f < n; ++f) {
    const std::uint16_t* w = &mesh.faces[3 * static_cast<std::size_t>(f)];
    const std::int32_t sum = projected.depth[face_vertex(w[0])] +
                             projected.depth[face_vertex(w[1])] +
                             projected.depth[face_vertex(w[2])];
    keys.key[f] = static_cast<std::int16_t>(sum);  // 16-bit, as the keys are compared
  }
  // The insertion sort is cheap for an order carried over from a slowly turning mesh; a long list
  // far from its order (the large mesh's one sort, from the identity) takes a merge sort, which,
  // stable as the insertion sort is, gives the same order.
  if (n > 512) {
    std::stable_sort(
        order.face.begin(), order.face.begin() + n,
        [&keys](std::uint16_t a, std::uint16_t b) { return keys.key[a] < keys.key[b]; });
    return;
  }
  for (int i = 1; i < n; ++i) {
    const std::uint16_t c = order.face[i];
    const std::int16_t key = keys.key[c];
    int j = i - 1;
    while (j >= 0 && keys.key[order.face[j]] > key) {
      order.face[j + 1] = order.face[j];
      --j;
    }
    order.face[j + 1] = c;
  }
}

}  // namespace mode13
