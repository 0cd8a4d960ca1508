/*
 * Loads a segmentation network from a folder and runs it on pictures to get a mask of values from
 * 0 to 1. Loading reads the manifest first, because it names the network file, then walks that
 * file's raw bytes for contents OpenCV 4.6 cannot handle before OpenCV parses them. Segmenting
 * follows the manifest throughout: it sets the input size, channel order and scaling, and how the
 * raw output becomes mask values.
 */
#include "imaging/SegmentationModel.hpp"

#include "base/OpenCvLibrary.hpp"

#include <nlohmann/json.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Marked noreturn, so code after a call can rely on the failed condition not holding.
[[noreturn]] void fail(const std::string& why) { throw ModelLoadError(why); }

// Just enough of the protocol-buffer wire format to walk an ONNX file's
// graph: fields by number, nested messages as byte ranges.
class Wire {
public:
    // Keeps a view, not a copy: the bytes must outlive the walker and each Field it returns, whose
    // data points into them.
    explicit Wire(std::string_view bytes) : bytes_(bytes) {}
    struct Field {
        std::uint32_t number = 0;
        int type = 0;
        std::uint64_t value = 0;  // varint and fixed types
        std::string_view data;    // length-delimited
    };
    // The next field, nothing at the end; throws std::out_of_range on bad bytes.
    std::optional<Field> next() {
        if (at_ >= bytes_.size()) return std::nullopt;
        Field f;
        // The key packs the field number above a three-bit wire type: 0x3A is 58, so number 7 and
        // type 2.
        const std::uint64_t key = varint();
        f.number = static_cast<std::uint32_t>(key >> 3);
        f.type = static_cast<int>(key & 7);
        switch (f.type) {
        case 0: f.value = varint(); break;
        // Fixed-width payloads are stepped over without decoding, so value stays 0 for them.
        case 1: skip(8); break;
        case 5: skip(4); break;
        case 2: {
            const std::uint64_t length = varint();
            // Compared with the bytes that remain rather than added to the position, so a huge
            // 64-bit length cannot wrap round and pass.
            if (length > bytes_.size() - at_) throw std::out_of_range("length");
            f.data = bytes_.substr(at_, static_cast<std::size_t>(length));
            at_ += static_cast<std::size_t>(length);
            break;
        }
        default: throw std::out_of_range("wire type");
        }
        return f;
    }

private:
    // Reads seven bits per byte, lowest group first, until a byte has its high bit clear: AC 02
    // gives 44 + (2 << 7) = 300. Input that ends early, or a tenth byte that still asks for more,
    // throws.
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= bytes_.size()) throw std::out_of_range("varint");
            const auto b = static_cast<std::uint8_t>(bytes_[at_++]);
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        throw std::out_of_range("varint");
    }
    void skip(std::size_t n) {
        if (n > bytes_.size() - at_) throw std::out_of_range("fixed");
        at_ += n;
    }
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The value ONNX's TensorProto.data_type holds for 16-bit floats.
constexpr std::uint64_t float16Type = 10;

// Binary mode keeps the bytes exact, since text mode would alter line endings on Windows. The
// error gives only the file name, not its folder.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.filename().string() + ".");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

} // namespace

SegmentationManifest SegmentationManifest::parse(const std::string& text) {
    SegmentationManifest m;
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::exception& e) {
        fail(std::string("manifest.json is not valid JSON: ") + e.what() + ".");
    }
    // Being optional excuses only a missing key, which gives an empty text; a present key of
    // another type fails either way.
    auto text_ = [&](const char* key, bool required) -> std::string {
        if (!j.contains(key)) {
            if (required) fail(std::string("manifest.json has no \"") + key + "\".");
            return {};
        }
        if (!j[key].is_string()) fail(std::string("manifest.json: \"") + key + "\" must be a text.");
        return j[key].get<std::string>();
    };
    auto number = [&](const Json& v, const std::string& what) -> float {
        if (!v.is_number()) fail("manifest.json: \"" + what + "\" must be a number.");
        return v.get<float>();
    };
    if (!j.is_object()) fail("manifest.json must hold an object.");
    m.name = text_("name", true);
    m.file = text_("file", true);
    // Only a bare name passes, which keeps the file inside the model's folder: "nets/a.onnx" has a
    // parent path and is refused. "." and ".." have none, so they are listed separately.
    if (m.file.empty() || fs::path(m.file).has_parent_path() || m.file == "." || m.file == "..")
        fail("manifest.json: \"file\" must name a file in the model's folder.");
    m.licence = text_("licence", false);
    // A missing key becomes a null value, so the object check below covers both absence and a
    // wrong type.
    const Json& input = j.contains("input") ? j["input"] : Json();
    if (!input.is_object()) fail("manifest.json has no \"input\" object.");
    auto side = [&](const char* key) {
        const float v = number(input[key], std::string("input.") + key);
        // The range test is written negated so that a NaN would fail it too; 256.5 passes the
        // range but not the floor comparison.
        if (!(v >= 1 && v <= 4096) || v != std::floor(v)) fail(std::string("manifest.json: \"input.") + key + "\" must be a whole number from 1 to 4096.");
        return static_cast<int>(v);
    };
    // The fixed size wins when both forms are given, and inputMultiple is then left untouched;
    // segment() chooses its sizing by whether that is above 0.
    if (input.contains("width") || input.contains("height")) {
        m.inputWidth = side("width");
        m.inputHeight = side("height");
    } else if (input.contains("multiple")) {
        m.inputMultiple = side("multiple");
        if (input.contains("maxSide")) m.maximumSide = side("maxSide");
    } else {
        fail("manifest.json: \"input\" needs \"width\" and \"height\", or \"multiple\".");
    }
    const std::string order = j.value("channelOrder", std::string("RGB"));
    if (order != "RGB" && order != "BGR") fail("manifest.json: \"channelOrder\" must be \"RGB\" or \"BGR\".");
    m.bgr = order == "BGR";
    if (j.contains("scale")) m.scale = number(j["scale"], "scale");
    for (const char* key : {"mean", "std"}) {
        if (!j.contains(key)) continue;
        const Json& v = j[key];
        if (!v.is_array() || v.size() != 3) fail(std::string("manifest.json: \"") + key + "\" must be three numbers.");
        std::array<float, 3>& out = std::string_view(key) == "mean" ? m.mean : m.std;
        for (std::size_t c = 0; c < 3; ++c) out[c] = number(v[c], key);
    }
    // Each value is a divisor in segment(). NaN compares unequal to 0, so the finite test is what
    // rejects it, along with infinity.
    for (float s : m.std)
        if (!(s != 0) || !std::isfinite(s)) fail("manifest.json: \"std\" must not hold 0.");
    const std::string output = j.value("output", std::string("probability"));
    if (output != "probability" && output != "logits") fail("manifest.json: \"output\" must be \"probability\" or \"logits\".");
    m.logits = output == "logits";
    if (j.contains("normalize")) {
        if (!j["normalize"].is_boolean()) fail("manifest.json: \"normalize\" must be true or false.");
        m.normalize = j["normalize"].get<bool>();
    }
    return m;
}

// Walks model, graph, then each tensor and node, and stops at the first obstacle. An empty result
// means no objection was found, not that OpenCV can load the file.
std::string SegmentationModel::unsupportedReason(const std::string& onnx) {
    static const std::set<std::string_view> quantised = {"DynamicQuantizeLinear", "QuantizeLinear", "DequantizeLinear",
                                                         "QLinearConv", "QLinearMatMul", "ConvInteger", "MatMulInteger"};
    try {
        Wire model(onnx);
        bool hasGraph = false;
        while (auto f = model.next()) {
            if (f->number != 7 || f->type != 2) continue;  // ModelProto.graph
            hasGraph = true;
            Wire graph(f->data);
            while (auto g = graph.next()) {
                if (g->type != 2) continue;
                if (g->number == 5) {  // GraphProto.initializer: TensorProto
                    Wire tensor(g->data);
                    while (auto t = tensor.next())
                        if (t->number == 2 && t->type == 0 && t->value == float16Type)
                            return "The model has float16 weights, which OpenCV 4.6 cannot load; convert it to float32.";
                } else if (g->number == 1) {  // GraphProto.node: NodeProto
                    Wire node(g->data);
                    while (auto n = node.next())
                        if (n->number == 4 && n->type == 2 && quantised.count(n->data))
                            return "The model is quantised (" + std::string(n->data) +
                                   "), which OpenCV 4.6 cannot run; use a float32 model.";
                }
            }
        }
        // An empty file ends the walk without an exception and is reported here.
        if (!hasGraph) return "The file is not an ONNX model (no graph).";
    } catch (const std::out_of_range&) {
        return "The file is truncated or not an ONNX model.";
    }
    return {};
}

std::unique_ptr<SegmentationModel> SegmentationModel::load(const fs::path& folder) {
    SegmentationManifest manifest = SegmentationManifest::parse(readFile(folder / "manifest.json"));
    const std::string onnx = readFile(folder / manifest.file);
    // Screened before OpenCV sees the bytes, so the user gets a specific reason with a remedy
    // instead of a parser error.
    if (std::string reason = unsupportedReason(onnx); !reason.empty()) fail(reason);
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(onnx.data(), onnx.size());
        if (net.empty()) fail("OpenCV could not read the model.");
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return std::unique_ptr<SegmentationModel>(new SegmentationModel(std::move(manifest), std::move(net)));
    } catch (const std::exception& e) {
        // Exceptions that are not OpenCV's go on unchanged; the rest are turned into a load error.
        if (!isOpenCvError(e)) throw;
        fail("OpenCV could not read the model: " + openCvMessage(e) + ".");
    }
}

// The mask has the size of the network's output, which may differ from the picture's. An empty
// picture or an empty output gives an empty mask.
MaskPixels SegmentationModel::segment(const Bitmap& picture) {
    MaskPixels mask;
    if (picture.empty()) return mask;
    int w = manifest_.inputWidth, h = manifest_.inputHeight;
    if (manifest_.inputMultiple > 0) {
        // Capped at 1, so a small picture is not enlarged to reach the maximum side.
        const double fit = std::min(1.0, static_cast<double>(manifest_.maximumSide) / std::max(picture.width, picture.height));
        auto round = [&](double side) {
            const int k = manifest_.inputMultiple;
            // With a multiple of 32, a side of 1000 becomes 992 and 700 becomes 704. A side of 10
            // would round to 0, so one multiple is the least.
            return std::max(k, static_cast<int>(std::lround(side / k)) * k);
        };
        w = round(picture.width * fit);
        h = round(picture.height * fit);
    }
    // The matrix wraps the picture's own pixels without copying, as tightly packed rows of four
    // bytes per pixel. The const_cast is needed for the constructor; the conversion below only
    // reads them.
    cv::Mat rgba(picture.height, picture.width, CV_8UC4, const_cast<std::uint8_t*>(picture.pixels.data()));
    cv::Mat rgb, sized;
    cv::cvtColor(rgba, rgb, manifest_.bgr ? cv::COLOR_RGBA2BGR : cv::COLOR_RGBA2RGB);
    cv::resize(rgb, sized, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    const int shape[4] = {1, 3, h, w};
    cv::Mat blob(4, shape, CV_32F);
    // The resized picture interleaves its channels while the blob stores one whole plane after
    // another. At 4 by 2 a plane is 8 floats, so channel 1 at x 3, y 1 lands at 8 + 4 + 3 = 15.
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    float* b = blob.ptr<float>();
    // The manifest's mean and std are in the model's channel order.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = sized.ptr<std::uint8_t>(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                b[c * plane + static_cast<std::size_t>(y) * w + x] =
                    (row[x * 3 + c] * manifest_.scale - manifest_.mean[c]) / manifest_.std[c];
    }
    net_.setInput(blob);
    cv::Mat out = net_.forward();
    if (out.total() == 0 || out.dims < 2) return mask;
    // The last two dimensions are taken as height and width, so any leading ones must multiply to
    // 1: 1x1x64x64 passes, while 1x2x64x64 holds 8192 values against 4096 and throws.
    const int oh = out.size[out.dims - 2], ow = out.size[out.dims - 1];
    if (out.total() != static_cast<std::size_t>(oh) * static_cast<std::size_t>(ow))
        throw std::runtime_error("The segmentation model's output is not a one-channel mask.");
    mask.width = ow;
    mask.height = oh;
    const float* o = out.ptr<float>();
    // Copied, so the mask does not depend on the network's output buffer.
    mask.values.assign(o, o + out.total());
    for (float& v : mask.values)
        if (manifest_.logits) v = sigmoid(v);
    if (manifest_.normalize) {
        const auto [lo, hi] = std::minmax_element(mask.values.begin(), mask.values.end());
        // Low and range are saved as numbers because lo and hi point into the values the loop
        // overwrites. A span of 0.2 to 0.6 maps 0.4 to 0.5, and a constant mask becomes all 0
        // instead of dividing by zero.
        const float low = *lo, range = *hi - *lo;
        for (float& v : mask.values) v = range > 0 ? (v - low) / range : 0.0f;
    }
    // NaN needs its own test, as clamp would let it through.
    for (float& v : mask.values) v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return mask;
}

} // namespace corvane
