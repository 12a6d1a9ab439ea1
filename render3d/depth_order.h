#pragma once
// Painter's ordering of the faces: a depth key per face and the face list sorted by it, carried
// over from one sort to the next so that a slowly turning mesh costs a few comparisons per face.
#include <array>
#include <cstdint>

#include "render3d/mesh.h"

namespace mode13 {

// Per face, the sum (not the mean) of its three vertices' depths.
struct FaceKeys {
  std::array<std::int16_t, MaxFaces> key{};
};

constexpr std::array<std::uint16_t, MaxFaces> identity_face_order() {
  std::array<std::uint16_t, MaxFaces> order{};
  for (std::uint16_t i = 0; i < MaxFaces; ++i) order[i] = i;
  return order;
}

// Face numbers in ascending key order; drawn from the end back to the start, farthest first.
struct FaceOrder {
  std::array<std::uint16_t, MaxFaces> face = identity_face_order();
};

// Entries 0..count-1 back to the identity.
void reset_face_order(FaceOrder& order, std::uint16_t count);

// Computes the keys of the first `face_count` faces and insertion-sorts the first `face_count`
// entries of `order` from where the last sort left them. Only a strictly greater key moves an
// entry, so faces of equal key keep their order.
void sort_faces_by_depth(const Mesh& mesh, std::uint16_t face_count,
                         const ProjectedVertices& projected, FaceKeys& keys, FaceOrder& order);

}  // namespace mode13
