// Face keys and the sort that carries the order from one frame to the next.
#include "render3d/depth_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render3d_fixture.h"

namespace mode13 {
namespace {

// Faces whose three vertices are one vertex each, so a face's key is three times its depth.
struct KeyedFaces {
  explicit KeyedFaces(const std::vector<std::int16_t>& depths) {
    for (std::size_t f = 0; f < depths.size(); ++f) {
      const auto v = static_cast<std::uint16_t>(f);
      test::set_face(mesh, v, v, v, v);
      projected.depth[f] = depths[f];
    }
    count = static_cast<std::uint16_t>(depths.size());
  }
  std::vector<std::uint16_t> sort() {
    sort_faces_by_depth(mesh, count, projected, keys, order);
    return {order.face.begin(), order.face.begin() + count};
  }
  Mesh mesh;
  ProjectedVertices projected;
  FaceKeys keys;
  FaceOrder order;
  std::uint16_t count = 0;
};

TEST(SortFacesByDepth, KeyIsTheSumOfTheThreeDepths) {
  Mesh mesh;
  test::set_face(mesh, 0, 0, 1, 2);
  test::set_face(mesh, 1, 2, 3, 1);
  ProjectedVertices p;
  p.depth[0] = 10;
  p.depth[1] = -4;
  p.depth[2] = 7;
  p.depth[3] = 100;
  FaceKeys keys;
  FaceOrder order;
  sort_faces_by_depth(mesh, 2, p, keys, order);
  EXPECT_EQ(keys.key[0], 13);
  EXPECT_EQ(keys.key[1], 103);
}

TEST(SortFacesByDepth, AscendingAndStableForEqualKeys) {
  // Faces 5 and 9 share a key; 5 stays before 9, so 9 is drawn first. The smallest key goes to
  // entry 0 and is drawn last.
  KeyedFaces faces({50, 40, 30, 20, 10, 7, 60, 70, -80, 7, 0});
  const std::vector<std::uint16_t> expected = {8, 10, 5, 9, 4, 3, 2, 1, 0, 6, 7};
  EXPECT_EQ(faces.sort(), expected);
}

TEST(SortFacesByDepth, StartsFromTheOrderTheLastSortLeft) {
  KeyedFaces faces({1, 1, 1, 1});
  faces.order.face[0] = 3;
  faces.order.face[1] = 1;
  faces.order.face[2] = 2;
  faces.order.face[3] = 0;
  // All equal: nothing moves, the carried order stays.
  EXPECT_EQ(faces.sort(), (std::vector<std::uint16_t>{3, 1, 2, 0}));
  faces.projected.depth[2] = -1;
  EXPECT_EQ(faces.sort(), (std::vector<std::uint16_t>{2, 3, 1, 0}));
  // Sorted already: a second sort moves nothing.
  EXPECT_EQ(faces.sort(), (std::vector<std::uint16_t>{2, 3, 1, 0}));
}

TEST(SortFacesByDepth, AllTheFacesFromAShuffledOrderAscendingAndStable) {
  // As many faces as there can be, each on one vertex with a depth of only a few values, so that
  // long runs share a key; the sort starts from a shuffled order.
  Mesh mesh;
  ProjectedVertices projected;
  for (std::uint16_t v = 0; v < MaxVertices; ++v) {
    projected.depth[v] = static_cast<std::int16_t>((v * 37) % 11 - 5);
  }
  for (std::uint16_t f = 0; f < MaxFaces; ++f) {
    const auto v = static_cast<std::uint16_t>(f % MaxVertices);
    test::set_face(mesh, f, v, v, v);
  }
  FaceOrder order;
  std::uint32_t state = 7;
  for (std::uint16_t i = MaxFaces - 1; i > 0; --i) {
    state = state * 1664525u + 1013904223u;
    std::swap(order.face[i], order.face[(state >> 8) % (i + 1u)]);
  }
  const FaceOrder start = order;
  FaceKeys keys;
  sort_faces_by_depth(mesh, MaxFaces, projected, keys, order);
  std::vector<int> place(MaxFaces);  // where each face stood before the sort
  for (int i = 0; i < MaxFaces; ++i) place[start.face[static_cast<std::size_t>(i)]] = i;
  for (std::size_t i = 1; i < MaxFaces; ++i) {
    const std::uint16_t a = order.face[i - 1], b = order.face[i];
    ASSERT_LE(keys.key[a], keys.key[b]) << "entry " << i;
    if (keys.key[a] == keys.key[b]) {
      ASSERT_LT(place[a], place[b]) << "entry " << i;
    }
  }
  std::vector<std::uint16_t> faces(order.face.begin(), order.face.end());
  std::sort(faces.begin(), faces.end());
  for (std::uint16_t f = 0; f < MaxFaces; ++f) ASSERT_EQ(faces[f], f);
}

TEST(FaceOrder, IdentityAtStartAndAfterAReset) {
  FaceOrder order;
  for (std::uint16_t i = 0; i < MaxFaces; ++i) ASSERT_EQ(order.face[i], i);
  std::reverse(order.face.begin(), order.face.end());
  reset_face_order(order, 221);
  for (std::uint16_t i = 0; i < 221; ++i) EXPECT_EQ(order.face[i], i);
  EXPECT_EQ(order.face[221], MaxFaces - 1 - 221);
}

}  // namespace
}  // namespace mode13
