#pragma once
// The example faces and their ground truth (dlib's examples/faces), and the landmark model the
// build links into content/models.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vision/FaceLandmarkDetector.h"

namespace vel::test {

inline std::string ExampleFaces() { return VELTRANE_EXAMPLE_FACES; }
inline std::string LandmarkModel() { return std::string(VELTRANE_SOURCE_DIR) + "/content/models/sp_human_face_68_for_mobile.dat"; }

struct TruthFace {
    FaceRect box;
    std::vector<Vec2> parts;
};
struct TruthImage {
    std::string file;
    std::vector<TruthFace> faces;
};

// Reads <image file=..><box top left width height><part name x y/>... of a dataset file.
inline std::vector<TruthImage> ReadTruth(const std::string& xmlFile) {
    std::ifstream in(ExampleFaces() + "/" + xmlFile);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<TruthImage> images;
    std::regex image(R"(<image file='([^']+)')"), box(R"(<box top='(-?\d+)' left='(-?\d+)' width='(\d+)' height='(\d+)')"),
        part(R"(<part name='(\d+)' x='(-?\d+)' y='(-?\d+)'/>)");
    std::string line;
    while (std::getline(text, line)) {
        std::smatch m;
        if (std::regex_search(line, m, image)) images.push_back({m[1], {}});
        else if (std::regex_search(line, m, box) && !images.empty())
            images.back().faces.push_back({{std::stof(m[2]), std::stof(m[1]), std::stof(m[3]), std::stof(m[4])}, {}});
        else if (std::regex_search(line, m, part) && !images.empty() && !images.back().faces.empty())
            images.back().faces.back().parts.emplace_back(std::stof(m[2]), std::stof(m[3]));
    }
    return images;
}

inline float IoU(const FaceRect& a, const FaceRect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    float inter = std::max(0.f, x1 - x0) * std::max(0.f, y1 - y0);
    return inter / (a.width * a.height + b.width * b.height - inter);
}

// The detector with the model read once for the whole test program.
inline FaceLandmarkDetector& SharedDetector() {
    static FaceLandmarkDetector* d = [] {
        auto* det = new FaceLandmarkDetector();
        std::string err;
        EXPECT_TRUE(det->LoadModel(LandmarkModel(), &err)) << err << " (scripts/setup installs libdlib-data)";
        return det;
    }();
    return *d;
}

} // namespace vel::test
