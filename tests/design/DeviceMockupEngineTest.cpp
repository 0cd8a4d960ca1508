/*
 * Checks how a screenshot layer is wrapped in a drawn device: the outlines of the body, the pixels
 * of the body and overlay images, and the layers, assets and pictures a project holds afterwards.
 * The geometry tests let drawBody record its paths while it draws, then reduce each path to a box
 * and a starting point that can be compared with numbers. The project tests build a two-layer
 * scene, hand it to renderMockup with a layer index, and inspect the project and the picture map,
 * both of which are changed in place.
 */
#include "design/DeviceMockupEngine.hpp"

#include "design/CairoShadow.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngineSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace corvane {
namespace {

// Throws for an unknown id, so a mistyped device ends the test at the lookup instead of measuring
// another frame.
const DeviceFrame& device(const std::string& id) {
    for (const DeviceFrame& frame : DeviceFrame::all())
        if (frame.id == id) return frame;
    throw std::runtime_error("no device " + id);
}

// The bounds span the points that points() collects, so a curve bulging past them is not measured
// in full. The first point tells where drawing starts, which shows how far a rounded corner
// reaches.
struct Outline {
    PathRect bounds;
    double firstX = 0, firstY = 0;
    VectorPath path;
};

std::vector<std::pair<double, double>> points(const VectorPath& path) {
    std::vector<std::pair<double, double>> out;
    for (const auto& e : path.elements())
        std::visit(
            [&](const auto& el) {
                // Elements with no member x are passed over at compile time, so one visitor serves
                // each kind of element. Indexes into the result therefore count points, not path
                // elements.
                if constexpr (requires { el.x; }) out.emplace_back(el.x, el.y);
            },
            e);
    return out;
}

// The outlines a body routine draws, by name, in drawing order.
std::vector<std::pair<std::string, Outline>> outlines(const DeviceFrame& frame) {
    std::vector<std::pair<std::string, VectorPath>> recorded;
    auto canvas = CairoCanvas::make(static_cast<std::int64_t>(frame.frameSize.width),
                                    static_cast<std::int64_t>(frame.frameSize.height));
    DeviceMockupEngine::drawBody({canvas->cr(), false, &recorded}, frame);
    std::vector<std::pair<std::string, Outline>> out;
    for (auto& [name, path] : recorded) {
        // The extremes start swapped, so the first point replaces all four of them.
        double x0 = std::numeric_limits<double>::max(), y0 = x0, x1 = -x0, y1 = -x0;
        for (auto [x, y] : points(path)) {
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        // front() needs at least one point, so a recorded path must not be empty. The pair is
        // copied because the vector it comes from is a temporary.
        const auto first = points(path).front();
        out.push_back({name, {{x0, y0, x1 - x0, y1 - y0}, first.first, first.second, path}});
    }
    return out;
}

// nth counts down on matching names alone, since && skips the decrement for the others: 0 gives
// the first match, 1 the second. Without a match the failure is recorded and the test runs on with
// an empty Outline.
Outline named(const std::vector<std::pair<std::string, Outline>>& all, const std::string& name, int nth = 0) {
    for (const auto& [n, o] : all)
        if (n == name && nth-- == 0) return o;
    ADD_FAILURE() << "no outline " << name;
    return {};
}

void expectRect(const PathRect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.x, x, 0.01);
    EXPECT_NEAR(r.y, y, 0.01);
    EXPECT_NEAR(r.width, w, 0.01);
    EXPECT_NEAR(r.height, h, 0.01);
}

TEST(DeviceMockupEngineTest, BodiesHaveTheirMeasuredGeometry) {
    const auto mac = outlines(device("macbook-pro-16"));
    const Outline lid = named(mac, "lid");
    expectRect(lid.bounds, 277, 104, 3580, 2358);
    EXPECT_NEAR(lid.firstX - lid.bounds.x, 51.84, 1e-9);  // rounded corners start one radius in
    const Outline base = named(mac, "base");
    // The base starts at y 2462, exactly where the lid ends (104 + 2358), and shares its centre:
    // 277 + 3580 / 2 and 20.67 + 4092.66 / 2 are both 2067.
    expectRect(base.bounds, 20.67, 2462, 4092.66, 123);
    const Outline notch = named(mac, "notch");
    EXPECT_NEAR(notch.bounds.width, 397.44, 1e-9);
    EXPECT_NEAR(notch.bounds.height, 73.722, 1e-9);
    // The lower corners begin one radius above the notch's bottom.
    const auto notchPoints = points(notch.path);
    // Index 2 is the third point kept by points(). The expected radius is 0.35 of the notch's
    // height: 73.722 * 0.35 = 25.8027.
    EXPECT_NEAR(notch.bounds.y + notch.bounds.height - notchPoints[2].second, 25.8027, 1e-4);

    const auto phone = outlines(device("iphone-17-pro"));
    const Outline body = named(phone, "body");
    expectRect(body.bounds, 106, 106, 1400, 2948);
    EXPECT_NEAR(body.firstX, 106, 1e-9);
    EXPECT_NEAR(body.firstY - 106, 205, 1e-9);  // the superellipse starts a radius below the top
    // One starting point and 21 more for each of four corners make 85, so a change in how finely
    // the curve is sampled shows here.
    EXPECT_EQ(points(body.path).size(), 1u + 4 * 21);
    const Outline left = named(phone, "left button");
    // The button reaches from 89.84 to 107, one pixel past the body's left edge at 106, which
    // leaves no gap between them. The right button overlaps likewise: it starts at 1505 and the
    // body ends at 1506.
    EXPECT_NEAR(left.bounds.x, 89.84, 1e-9);
    EXPECT_NEAR(left.bounds.width, 17.16, 1e-9);
    EXPECT_NEAR(named(phone, "right button").bounds.x, 1505, 1e-9);
    // The island is centred on the body: 614.6 + 382.8 / 2 and 106 + 1400 / 2 are both 806.
    expectRect(named(phone, "island").bounds, 614.6, 177.68, 382.8, 109.56);

    const auto imac = outlines(device("imac-24"));
    const Outline head = named(imac, "head");
    EXPECT_NEAR(head.bounds.y, 112, 1e-9);
    EXPECT_NEAR(head.bounds.y + head.bounds.height, 3109, 1e-9);
    const Outline neck = named(imac, "neck");
    EXPECT_NEAR(neck.bounds.width, 246.4, 1e-9);
    EXPECT_NEAR(neck.bounds.height, 477, 1e-9);
    const Outline foot = named(imac, "foot");
    EXPECT_NEAR(foot.bounds.width, 1075.2, 1e-9);
    EXPECT_NEAR(foot.bounds.height, 55.44, 1e-9);

    for (const char* id : {"browser-safari-light", "browser-safari-dark"}) {
        SCOPED_TRACE(id);
        expectRect(named(outlines(device(id)), "window").bounds, 51, 51, 2560, 1728);
    }
}

// Widened to int so that a failed comparison prints numbers rather than characters.
std::array<int, 4> at(const Bitmap& b, int x, int y) {
    const std::uint8_t* p = b.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST(DeviceMockupEngineTest, OverlayOpensTheScreenAndKeepsTheCamera) {
    const auto overlay = DeviceMockupEngine::overlayImage(device("iphone-17-pro"));
    ASSERT_TRUE(overlay);
    EXPECT_EQ(at(*overlay, 806, 1580)[3], 0);  // mid-screen
    // This probe and the next lie on row 232 inside the island, which spans x 614.6 to 997.4: 720
    // hits its plain surface, 912 the lens.
    const auto pill = at(*overlay, 720, 232);
    EXPECT_NEAR(pill[0], 3, 1);
    EXPECT_EQ(pill[3], 255);
    const auto lens = at(*overlay, 912, 232);
    EXPECT_NEAR(lens[0], 14, 1);
    EXPECT_NEAR(lens[1], 15, 1);
    EXPECT_NEAR(lens[2], 22, 1);

    // Browsers: a square screen erased exactly; the address field follows the theme.
    const auto dark = DeviceMockupEngine::overlayImage(device("browser-safari-dark"));
    const auto light = DeviceMockupEngine::bodyImage(device("browser-safari-light"));
    ASSERT_TRUE(dark && light);
    // The window covers x 51 to 2611 and y 51 to 1779, and the screen is its lower 1600 rows, so
    // these two probes are the screen's first and last pixels.
    EXPECT_EQ(at(*dark, 51, 179)[3], 0);
    EXPECT_EQ(at(*dark, 2610, 1778)[3], 0);
    EXPECT_NEAR(at(*dark, 1331, 115)[0], 26, 1);    // (0.1, 0.1, 0.12)
    EXPECT_NEAR(at(*light, 1331, 115)[0], 224, 1);  // (0.88, 0.88, 0.9)

    const auto macBody = DeviceMockupEngine::bodyImage(device("macbook-pro-16"));
    const auto macOverlay = DeviceMockupEngine::overlayImage(device("macbook-pro-16"));
    ASSERT_TRUE(macBody && macOverlay);
    // Column 250 is 27 pixels left of the lid's edge at 277. The body image paints there but the
    // overlay must not, or stacking both would lay the same paint down twice.
    EXPECT_GT(at(*macBody, 250, 1200)[3], 0);
    EXPECT_EQ(at(*macOverlay, 250, 1200)[3], 0);
}

// A document of [background shape, screenshot image] with the screenshot's picture.
struct Scene {
    // The picture map is keyed by asset id, so an asset and its picture have to be added together.
    Project project;
    std::map<std::string, Image> images;
};

// The screenshot sits at index 1, the index most tests pass to renderMockup. Content other than an
// image gets no link to the asset, though the asset and its picture are still added.
Scene scene(int shotWidth, int shotHeight, LayerContent shot = ImageContent{}) {
    Scene s;
    s.project.canvas.width = 800;
    s.project.canvas.height = 600;
    Layer background;
    background.id = "BACKGROUND";
    background.name = "Background";
    background.transform = {0, 0, 800, 600};
    background.content = ShapeContent{};
    Layer screenshot;
    screenshot.id = "SHOT";
    screenshot.name = "Screenshot";
    screenshot.transform = {10, 10, 100, 100, 30, true, false};
    if (auto* image = std::get_if<ImageContent>(&shot)) image->assetId = "shot-asset";
    screenshot.content = shot;
    s.project.layers = {background, screenshot};
    AssetReference asset;
    asset.id = "shot-asset";
    asset.size = {double(shotWidth), double(shotHeight)};
    s.project.assets = {asset};
    Bitmap pixels(shotWidth, shotHeight);
    // Offsets 0 and 3 of each four-byte pixel are red and alpha, which makes the picture opaque
    // red.
    for (std::size_t i = 0; i < pixels.pixels.size(); ++i) pixels.pixels[i] = (i % 4 == 0 || i % 4 == 3) ? 255 : 0;
    s.images["shot-asset"] = imageFromBitmap(pixels, AlphaMode::premultiplied);
    return s;
}

TEST(DeviceMockupEngineTest, MockupWrapsTheScreenshotBetweenBodyAndOverlay) {
    const DeviceFrame& phone = device("iphone-17-pro");
    Scene s = scene(1000, 2000);
    DeviceMockupEngine::renderMockup(phone, s.project, 1, s.images, false);
    const LayerList& layers = s.project.layers;
    // Two layers go in and four come out: the frame takes index 1, the screenshot moves up to 2
    // and the overlay lands above it at 3.
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[0].name, "Background");
    EXPECT_EQ(layers[1].name, phone.name + " Frame");
    EXPECT_EQ(layers[2].name, "Screenshot");
    EXPECT_EQ(layers[3].name, phone.name + " Island Overlay");
    EXPECT_TRUE(layers[1].locked && layers[3].locked);
    EXPECT_FALSE(layers[2].locked);
    EXPECT_EQ(layers[1].transform, (LayerTransform{0, 0, 1612, 3160}));
    EXPECT_EQ(layers[0].transform, (LayerTransform{0, 0, 800, 600}));  // other layers stay
    EXPECT_EQ(s.project.canvas.width, 1612);
    EXPECT_EQ(s.project.canvas.height, 3160);
    // The screen is inset by 146 on each side of the frame: 146 + 1320 + 146 = 1612 and 146 + 2868
    // + 146 = 3160. The whole transform is compared, so the values the scene set after its
    // rectangle must be back at their defaults.
    EXPECT_EQ(layers[2].transform, (LayerTransform{146, 146, 1320, 2868}));

    ASSERT_EQ(s.project.assets.size(), 4u);
    const AssetReference& bodyAsset = s.project.assets[1];
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(bodyAsset.id.rfind("device-frame-iphone-17-pro-", 0), 0u);
    EXPECT_EQ(bodyAsset.id.size(), std::string("device-frame-iphone-17-pro-").size() + 8);
    EXPECT_EQ(bodyAsset.filename, bodyAsset.id + ".png");
    EXPECT_EQ(bodyAsset.originalName, phone.name + " Frame");
    const AssetReference& screen = s.project.assets[2];
    EXPECT_EQ(screen.id.rfind("mockup-screen-", 0), 0u);
    EXPECT_EQ(screen.size, (AssetSize{1320, 2868}));
    EXPECT_EQ(std::get<ImageContent>(layers[2].content).assetId, screen.id);
    EXPECT_EQ(s.project.assets[3].originalName, phone.name + " Cutout Overlay");
    // The capture's own asset and picture stay in the project although the screenshot layer now
    // points to the new one.
    for (const AssetReference& asset : s.project.assets) EXPECT_EQ(s.images.count(asset.id), 1u) << asset.id;

    // The new screen picture fills the screen and has transparent corners.
    const Image& picture = s.images[screen.id];
    const Bitmap pixels = RenderContext().render(picture, RenderContext::integralExtent(picture));
    EXPECT_EQ(at(pixels, 0, 0)[3], 0);
    EXPECT_EQ(at(pixels, 660, 1434), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(DeviceMockupEngineTest, FitPlacesWithoutANewPictureAndOtherLayersOnlyMove) {
    Scene fitted = scene(1000, 1000);
    DeviceMockupEngine::renderMockup(device("iphone-17"), fitted.project, 1, fitted.images, true);
    // The 1000 pixel square is scaled by 1.206 to the screen's width of 1206. Moving the layer is
    // enough for that, so the assets are just the capture, the body and the overlay.
    EXPECT_EQ(fitted.project.layers[2].transform, (LayerTransform{132, 840, 1206, 1206}));
    EXPECT_EQ(std::get<ImageContent>(fitted.project.layers[2].content).assetId, "shot-asset");
    EXPECT_EQ(fitted.project.assets.size(), 3u);

    // A browser screen has square corners, so a capture of its size is kept.
    Scene browser = scene(2560, 1600);
    DeviceMockupEngine::renderMockup(device("browser-safari-light"), browser.project, 1, browser.images, false);
    EXPECT_EQ(std::get<ImageContent>(browser.project.layers[2].content).assetId, "shot-asset");

    ShapeContent shape;
    shape.fillColor = ColorValue{0, 1, 0, 1};
    Scene shaped = scene(10, 10, shape);
    DeviceMockupEngine::renderMockup(device("ipad-pro-13"), shaped.project, 1, shaped.images, false);
    EXPECT_EQ(shaped.project.layers[2].content, LayerContent(shape));
    EXPECT_EQ(shaped.project.layers[2].transform, (LayerTransform{176, 176, 2064, 2752}));

    // With two layers the valid indexes are 0 and 1, so -1 and 2 lie just past either end.
    for (std::int64_t index : {-1, 2}) {
        Scene untouched = scene(100, 100);
        const Project before = untouched.project;
        DeviceMockupEngine::renderMockup(device("iphone-17"), untouched.project, index, untouched.images, false);
        EXPECT_EQ(untouched.project, before) << index;
        EXPECT_EQ(untouched.images.size(), 1u);
    }
}

TEST(DeviceMockupEngineTest, ACropIsShownAsItsOwnPicture) {
    ImageContent cropped;
    cropped.crop = CropRect{0, 0, 500, 500};
    Scene s = scene(1000, 1000, cropped);
    DeviceMockupEngine::renderMockup(device("iphone-17"), s.project, 1, s.images, true);
    const auto& content = std::get<ImageContent>(s.project.layers[2].content);
    EXPECT_NE(content.assetId, "shot-asset");
    // The new picture already holds just the 500 x 500 cut, so a crop left on the layer would cut
    // it again.
    EXPECT_FALSE(content.crop);
    EXPECT_EQ(s.images[content.assetId].extent(), Rect::fromXYWH(0, 0, 500, 500));
}

} // namespace
} // namespace corvane
