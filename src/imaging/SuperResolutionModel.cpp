/*
 * Turns a folder with a TensorFlow.js layers model into an OpenCV dnn network and runs that
 * network on RGB pictures. Loading parses model.json, copies the weight shards into named
 * matrices, then feeds the layers in file order to a builder that keeps track of each layer's id
 * and channel count. The model is laid out channels last and OpenCV channels first, so axes,
 * kernels and pixels are reordered on the way in and out. Loading reports trouble by throwing
 * ModelLoadError, while prediction returns nothing for unusable sizes or an OpenCV error. Both
 * prediction methods share one network, whose input is set just before it runs.
 */
#include "imaging/SuperResolutionModel.hpp"

#include "base/OpenCvLibrary.hpp"

#include <nlohmann/json.hpp>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Being noreturn, it lets a function such as pairOf end in a call to fail without a return value.
[[noreturn]] void fail(const std::string& why) { throw ModelLoadError(why); }

// Binary mode keeps the weight bytes unchanged on platforms that translate line ends. An empty
// file gives an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.filename().string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The result refers into the given object, so that JSON must outlive it. The text in where only
// starts the error message.
const Json& field(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object() || !object.contains(key)) fail(where + ": missing \"" + key + "\"");
    return object.at(key);
}

// Every weight of the manifest by name, read from the shards of its group in order.
std::map<std::string, cv::Mat> readWeights(const Json& manifest, const fs::path& folder) {
    // The matrices own their data, so the raw shard bytes of a group can be dropped once its
    // weights are copied.
    if (!manifest.is_array()) fail("weightsManifest is not a list");
    std::map<std::string, cv::Mat> weights;
    for (const Json& group : manifest) {
        std::string data;
        // Shards are joined before any weight is cut out, because a weight may begin in one shard
        // and end in the next.
        for (const Json& path : field(group, "paths", "weightsManifest")) {
            if (!path.is_string()) fail("weightsManifest: a shard path is not a text");
            const fs::path name = path.get<std::string>();
            // Only a bare file name is accepted: "w.bin" passes, while "sub/w.bin" and "/w.bin"
            // are refused.
            if (name.has_parent_path() || name.is_absolute()) fail("shard '" + name.string() + "' is not in the folder");
            data += readFile(folder / name);
        }
        // Offsets start again at zero for each group, and the entries must be listed in the order
        // their bytes are stored, as no entry carries its own position.
        std::size_t offset = 0;
        for (const Json& entry : field(group, "weights", "weightsManifest")) {
            const std::string name = field(entry, "name", "weight").get<std::string>();
            const std::string dtype = field(entry, "dtype", name).get<std::string>();
            if (dtype != "float32") fail("weight " + name + " has dtype " + dtype + ", only float32 is supported");
            // A quantised weight may still be declared float32 but is stored in narrower numbers,
            // so four bytes per element would cut the data wrongly.
            if (entry.contains("quantization")) fail("weight " + name + " is quantised, which is not supported");
            std::vector<int> shape;
            std::size_t count = 1;
            for (const Json& d : field(entry, "shape", name)) {
                const std::int64_t v = d.get<std::int64_t>();
                // With each side at most 2^20 and the running count at most 2^28, the product
                // below stays within 2^48 before it is tested, so it cannot wrap in a 64-bit size.
                if (v <= 0 || v > (1 << 20)) fail("weight " + name + " has a bad shape");
                shape.push_back(static_cast<int>(v));
                count *= static_cast<std::size_t>(v);
                if (count > (std::size_t(1) << 28)) fail("weight " + name + " is too large");
            }
            const std::size_t bytes = count * sizeof(float);
            // Must come before the memcpy, which would otherwise read past the end of the joined
            // shards. A 3×3×3×64 kernel has 1728 elements and so needs 6912 bytes.
            if (offset + bytes > data.size())
                fail("weight shards hold " + std::to_string(data.size()) + " bytes, fewer than the manifest lists");
            cv::Mat m(static_cast<int>(shape.size()), shape.data(), CV_32F);
            std::memcpy(m.ptr<float>(), data.data() + offset, bytes);
            offset += bytes;
            // A name listed twice keeps the later weight.
            weights[name] = m;
        }
        // Bytes left over mean that shards and manifest disagree, so the weights already cut out
        // cannot be relied on either.
        if (offset != data.size())
            fail("weight shards hold " + std::to_string(data.size()) + " bytes, the manifest lists " +
                 std::to_string(offset));
    }
    return weights;
}

// The reference points into the map and holds only while that entry stays there.
const cv::Mat& weight(const std::map<std::string, cv::Mat>& weights, const std::string& name) {
    auto it = weights.find(name);
    if (it == weights.end()) fail("weight " + name + " is missing");
    return it->second;
}

// Reads an option given as one integer for both axes or as a list of two, height first: 3 gives
// {3, 3} and [3, 5] gives {3, 5}. An absent key gives the fallback twice.
std::pair<int, int> pairOf(const Json& config, const char* key, const std::string& layer, int fallback) {
    if (!config.contains(key)) return {fallback, fallback};
    const Json& v = config.at(key);
    if (v.is_number_integer()) return {v.get<int>(), v.get<int>()};
    if (v.is_array() && v.size() == 2 && v[0].is_number_integer() && v[1].is_number_integer())
        return {v[0].get<int>(), v[1].get<int>()};
    fail(layer + ": bad " + key);
}

// Builds the network from the model's layers. Call addLayer for each layer, with a layer's inputs
// added before the layer itself, then finish once. After a throw the builder may hold half a layer
// and should be dropped.
class NetBuilder {
public:
    explicit NetBuilder(std::map<std::string, cv::Mat> weights) : weights_(std::move(weights)) {}

    // Reads the class, name and inputs common to the layers, then picks the translation by class
    // name. Each branch must record an entry in outputs_ under the layer's name, or later layers
    // cannot find it.
    void addLayer(const Json& layer) {
        const std::string cls = field(layer, "class_name", "layer").get<std::string>();
        const Json& config = field(layer, "config", cls);
        const std::string name = layer.contains("name") ? layer.at("name").get<std::string>()
                                                        : field(config, "name", cls).get<std::string>();
        const std::vector<std::string> inputs = inboundOf(layer, name);
        if (cls == "InputLayer") {
            if (!inputs.empty()) fail(name + ": an input layer with inputs");
            // The shape is optional, and only its rank and channel count matter here. Height and
            // width are not read, as the network takes its size from each picture.
            if (config.contains("batch_input_shape")) {
                const Json& shape = config.at("batch_input_shape");
                if (!shape.is_array() || shape.size() != 4 || shape[3] != 3)
                    fail(name + ": the input must be an RGB image (channels last)");
            }
            // Id 0 is the input layer that every OpenCV net already has, so nothing is added. A
            // second input layer would get the same id, which finish rejects by counting
            // inputNames_.
            outputs_[name] = {0, 3};
            inputNames_.push_back(name);
            return;
        }
        if (cls == "Conv2D") return addConvolution(name, config, inputs);
        if (cls == "Activation") {
            const std::string activation = field(config, "activation", name).get<std::string>();
            // A linear activation changes nothing, so the name simply points at the output of its
            // input and no network layer is made.
            if (activation == "linear") return alias(name, single(name, inputs));
            if (activation != "relu") fail(name + ": activation '" + activation + "' is not supported");
            const Output in = single(name, inputs);
            cv::dnn::LayerParams p;
            add(name, "ReLU", p, {in}, in.channels);
            return;
        }
        if (cls == "Concatenate") {
            // The channel axis of a four-dimensional channels-last tensor is 3, or -1 counted from
            // the end. OpenCV keeps channels at axis 1, hence the fixed value set below.
            const int axis = config.value("axis", -1);
            if (axis != 3 && axis != -1) fail(name + ": Concatenate only on the channel axis");
            std::vector<Output> ins = resolve(name, inputs);
            int channels = 0;
            // Joined inputs stack their channels: 64 and 32 give 96, which a following convolution
            // checks against its kernel.
            for (const Output& o : ins) channels += o.channels;
            cv::dnn::LayerParams p;
            p.set("axis", 1);
            add(name, "Concat", p, ins, channels);
            return;
        }
        if (cls == "Add") {
            std::vector<Output> ins = resolve(name, inputs);
            if (ins.size() < 2) fail(name + ": Add needs two inputs");
            // The sum is taken element by element and passes on the channel count of the first
            // input, so the others must have the same.
            for (const Output& o : ins)
                if (o.channels != ins[0].channels) fail(name + ": Add of different channel counts");
            cv::dnn::LayerParams p;
            p.set("operation", "sum");
            add(name, "Eltwise", p, ins, ins[0].channels);
            return;
        }
        if (cls == "UpSampling2D") {
            const std::string interpolation = config.value("interpolation", std::string("nearest"));
            if (interpolation != "nearest") fail(name + ": UpSampling2D interpolation '" + interpolation + "' is not supported");
            checkChannelsLast(config, name);
            // A missing size means 2, which turns a height × width input into 2·height × 2·width
            // with the channel count unchanged.
            const auto [sy, sx] = pairOf(config, "size", name, 2);
            if (sy < 1 || sx < 1 || sy > 16 || sx > 16) fail(name + ": bad UpSampling2D size");
            const Output in = single(name, inputs);
            cv::dnn::LayerParams p;
            p.set("interpolation", "nearest");
            p.set("zoom_factor_y", sy);
            p.set("zoom_factor_x", sx);
            add(name, "Resize", p, {in}, in.channels);
            if (sx != sy) fail(name + ": UpSampling2D must scale both axes alike");
            return;
        }
        fail("layer class '" + cls + "' (" + name + ") is not supported");
    }

    cv::dnn::Net finish(const Json& outputLayers) {
        // Checked only now because input layers may appear anywhere in the list.
        if (inputNames_.size() != 1) fail("the model must have exactly one input");
        if (!outputLayers.is_array() || outputLayers.size() != 1 || !outputLayers[0].is_array() || outputLayers[0].empty())
            fail("the model must have exactly one output");
        // An output entry is a list that starts with the layer name; the rest of it is not read.
        const std::string out = outputLayers[0][0].get<std::string>();
        auto it = outputs_.find(out);
        if (it == outputs_.end()) fail("the output layer " + out + " is not defined");
        // Prediction packs the result as RGB bytes, three per pixel.
        if (it->second.channels != 3) fail("the output must have three channels");
        net_.setInputsNames({inputNames_[0]});
        // Going through the id finds the real network layer behind an alias: if a linear
        // activation "act" follows "conv", the output "act" gives "conv". Id 0 has no entry in
        // names_ and is turned into an empty name, refused on the next line.
        outputName_ = it->second.id == 0 ? "" : names_.at(it->second.id);
        if (outputName_.empty()) fail("the model's output is its input");
        // A Net is a handle to shared, reference-counted state, so the returned copy stays valid
        // after the builder is gone.
        return net_;
    }
    const std::string& outputName() const { return outputName_; }

private:
    // What later layers need to know of an earlier one: the OpenCV layer id to connect to and the
    // channels it gives. Id 0 stands for the picture itself.
    struct Output {
        int id = 0;
        int channels = 0;
    };

    // Collects the names of the layers this one reads, in the order given. An entry such as
    // ["conv1", 0, 0, {}] gives "conv1". No inbound nodes gives an empty list, which suits only an
    // input layer.
    static std::vector<std::string> inboundOf(const Json& layer, const std::string& name) {
        std::vector<std::string> inputs;
        if (!layer.contains("inbound_nodes")) return inputs;
        const Json& nodes = layer.at("inbound_nodes");
        // Each node is one use of the layer, so two nodes would mean shared weights at two places
        // in the graph, while the builder keeps one output per name.
        if (!nodes.is_array() || nodes.size() > 1) fail(name + ": a layer used more than once is not supported");
        if (nodes.empty()) return inputs;
        for (const Json& in : nodes[0]) {
            if (!in.is_array() || in.empty() || !in[0].is_string()) fail(name + ": bad inbound node");
            if (in.size() > 2 && in[2] != 0) fail(name + ": only a layer's first output can be used");
            inputs.push_back(in[0].get<std::string>());
        }
        return inputs;
    }

    // An absent data_format counts as channels last.
    static void checkChannelsLast(const Json& config, const std::string& name) {
        if (config.contains("data_format") && config.at("data_format") != "channels_last")
            fail(name + ": only channels_last data is supported");
    }

    // Looking inputs up among the layers already added is what enforces the order: a forward
    // reference or a cycle fails here. The result is never empty.
    std::vector<Output> resolve(const std::string& name, const std::vector<std::string>& inputs) const {
        std::vector<Output> outs;
        for (const std::string& in : inputs) {
            auto it = outputs_.find(in);
            if (it == outputs_.end()) fail(name + ": input " + in + " is not defined before it");
            outs.push_back(it->second);
        }
        if (outs.empty()) fail(name + ": no inputs");
        return outs;
    }
    Output single(const std::string& name, const std::vector<std::string>& inputs) const {
        std::vector<Output> outs = resolve(name, inputs);
        if (outs.size() != 1) fail(name + ": expects one input");
        return outs[0];
    }
    void alias(const std::string& name, Output o) { outputs_[name] = o; }

    // Adds a layer, wires its inputs and records it for later lookups. The position in ins becomes
    // the input number, so the order decides how a Concat stacks its channels.
    void add(const std::string& name, const std::string& type, cv::dnn::LayerParams& p, const std::vector<Output>& ins,
             int channels) {
        p.name = name;
        p.type = type;
        const int id = net_.addLayer(name, type, p);
        if (id < 0) fail(name + ": OpenCV refused the layer");
        for (std::size_t i = 0; i < ins.size(); ++i) net_.connect(ins[i].id, 0, id, static_cast<int>(i));
        // Filled only for layers really added to the network; aliases appear in outputs_ alone.
        names_[id] = name;
        outputs_[name] = {id, channels};
    }

    // Checks the options, reorders the kernel and adds a convolution, followed by a ReLU layer
    // when the activation asks for one.
    void addConvolution(const std::string& name, const Json& config, const std::vector<std::string>& inputs) {
        checkChannelsLast(config, name);
        const Output in = single(name, inputs);
        const auto [kh, kw] = pairOf(config, "kernel_size", name, 1);
        const auto [sh, sw] = pairOf(config, "strides", name, 1);
        const auto [dh, dw] = pairOf(config, "dilation_rate", name, 1);
        if (sh != 1 || sw != 1) fail(name + ": Conv2D stride other than 1 is not supported");
        if (dh != 1 || dw != 1) fail(name + ": Conv2D dilation other than 1 is not supported");
        if (config.contains("groups") && config.at("groups") != 1) fail(name + ": grouped Conv2D is not supported");
        const std::string padding = config.value("padding", std::string("valid"));
        int ph = 0, pw = 0;
        if (padding == "same") {
            // At stride 1, "same" needs kernel − 1 extra rows in total. An odd kernel splits them
            // evenly, 3 giving 1 on each side and 5 giving 2, whereas an even one would need
            // unequal sides, which a single pad value cannot express.
            if (kh % 2 == 0 || kw % 2 == 0) fail(name + ": padding \"same\" with an even kernel is not supported");
            ph = (kh - 1) / 2;
            pw = (kw - 1) / 2;
        } else if (padding != "valid") {
            fail(name + ": padding '" + padding + "' is not supported");
        }
        const std::string activation = config.value("activation", std::string("linear"));
        if (activation != "linear" && activation != "relu")
            fail(name + ": activation '" + activation + "' is not supported");
        const bool useBias = config.value("use_bias", true);

        // Stored as height, width, in, out; the network wants out, in, height, width.
        const cv::Mat& hwio = weight(weights_, name + "/kernel");
        // The reordering loop trusts these sizes for its indexes, so a mismatch has to stop here.
        // The rank is tested first, since the sizes after it are only meaningful for four
        // dimensions.
        if (hwio.dims != 4 || hwio.size[0] != kh || hwio.size[1] != kw || hwio.size[2] != in.channels)
            fail(name + ": kernel shape does not match the layer");
        const int filters = hwio.size[3];
        if (config.contains("filters") && config.at("filters") != filters) fail(name + ": kernel shape does not match filters");
        const int oihw[4] = {filters, in.channels, kh, kw};
        cv::Mat kernel(4, oihw, CV_32F);
        const float* src = hwio.ptr<float>();
        float* dst = kernel.ptr<float>();
        // Moves each element to its new place. For a 3×3 kernel with 3 inputs and 64 filters, y=1,
        // x=2, i=0, o=5 reads src[((1·3+2)·3+0)·64+5] = src[965] and writes dst[((5·3+0)·3+1)·3+2]
        // = dst[140].
        for (int y = 0; y < kh; ++y)
            for (int x = 0; x < kw; ++x)
                for (int i = 0; i < in.channels; ++i)
                    for (int o = 0; o < filters; ++o)
                        dst[((static_cast<std::size_t>(o) * in.channels + i) * kh + y) * kw + x] =
                            src[((static_cast<std::size_t>(y) * kw + x) * in.channels + i) * filters + o];

        cv::dnn::LayerParams p;
        p.set("kernel_h", kh);
        p.set("kernel_w", kw);
        p.set("pad_h", ph);
        p.set("pad_w", pw);
        p.set("stride_h", 1);
        p.set("stride_w", 1);
        p.set("dilation_h", 1);
        p.set("dilation_w", 1);
        p.set("num_output", filters);
        p.set("bias_term", useBias);
        p.blobs.push_back(kernel);
        // The convolution expects the kernel as its first blob and the bias as its second, so this
        // push must follow the kernel's. The bias is passed as a single row with one value per
        // filter.
        if (useBias) {
            const cv::Mat& bias = weight(weights_, name + "/bias");
            if (bias.total() != static_cast<std::size_t>(filters)) fail(name + ": bias shape does not match filters");
            p.blobs.push_back(bias.reshape(1, 1).clone());
        }
        // The convolution takes the name with "/conv" added and the ReLU takes the layer's own
        // name, so layers that refer to it receive the activated output.
        if (activation == "relu") {
            add(name + "/conv", "Convolution", p, {in}, filters);
            cv::dnn::LayerParams r;
            add(name, "ReLU", r, {outputs_.at(name + "/conv")}, filters);
        } else {
            add(name, "Convolution", p, {in}, filters);
        }
    }

    std::map<std::string, cv::Mat> weights_;
    cv::dnn::Net net_;
    // Keyed by the model's layer names, aliases included, as well as the "/conv" names made for
    // activated convolutions.
    std::map<std::string, Output> outputs_;
    std::map<int, std::string> names_;
    std::vector<std::string> inputNames_;
    std::string outputName_;
};

} // namespace

// Weights are read and checked before the first layer is built, because each convolution takes its
// kernel and bias from them.
std::unique_ptr<SuperResolutionModel> SuperResolutionModel::load(const fs::path& folder) {
    try {
        const std::string text = readFile(folder / "model.json");
        const Json model = Json::parse(text);
        const std::string format = model.value("format", std::string());
        if (format != "layers-model") fail("model.json: format '" + format + "' is not a layers model");
        const Json& topology = field(model, "modelTopology", "model.json");
        // The topology may be the model itself or wrap it in "model_config"; both are accepted.
        const Json& modelConfig = topology.contains("model_config") ? topology.at("model_config") : topology;
        const std::string cls = field(modelConfig, "class_name", "model_config").get<std::string>();
        if (cls != "Functional" && cls != "Model") fail("model class '" + cls + "' is not supported");
        const Json& config = field(modelConfig, "config", "model_config");
        NetBuilder builder(readWeights(field(model, "weightsManifest", "model.json"), folder));
        for (const Json& layer : field(config, "layers", "model_config")) builder.addLayer(layer);
        cv::dnn::Net net = builder.finish(field(config, "output_layers", "model_config"));
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return std::unique_ptr<SuperResolutionModel>(new SuperResolutionModel(std::move(net)));
    } catch (const ModelLoadError&) {
        // This handler must stay first: ModelLoadError is a std::exception too, and the last
        // handler would otherwise judge it by isOpenCvError.
        throw;
    } catch (const nlohmann::json::exception& e) {
        throw ModelLoadError(std::string("model.json: ") + e.what());
    } catch (const std::exception& e) {
        // Exceptions that do not come from OpenCV pass through unchanged, so a caller can see
        // types other than ModelLoadError.
        if (!isOpenCvError(e)) throw;
        throw ModelLoadError(std::string("OpenCV: ") + e.what());
    }
}

// Results keep the order of the inputs. One failed picture discards those already done, and an
// empty list gives an empty list.
std::optional<std::vector<RgbPixels>> SuperResolutionNetwork::predictBatch(const std::vector<RgbPixels>& inputs) {
    std::vector<RgbPixels> out;
    for (const RgbPixels& input : inputs) {
        std::optional<RgbPixels> one = predict(input);
        if (!one) return std::nullopt;
        out.push_back(std::move(*one));
    }
    return out;
}

// Runs a batch of one, so both ways share the same conversion and checks. The override of
// predictBatch must therefore not call predict, or the two would recurse without end.
std::optional<RgbPixels> SuperResolutionModel::predict(const RgbPixels& input) {
    std::optional<std::vector<RgbPixels>> out = predictBatch({input});
    if (!out) return std::nullopt;
    return std::move(out->front());
}

std::optional<std::vector<RgbPixels>> SuperResolutionModel::predictBatch(const std::vector<RgbPixels>& inputs) {
    if (inputs.empty()) return std::vector<RgbPixels>{};
    const int width = inputs.front().width, height = inputs.front().height;
    // Sizes are tested before the blob is made, since all pictures share one tensor with a single
    // height and width. Each picture must also hold width × height × 3 bytes, which the copy below
    // relies on.
    if (width <= 0 || height <= 0) return std::nullopt;
    for (const RgbPixels& input : inputs)
        if (input.width != width || input.height != height) return std::nullopt;
    try {
        const int count = static_cast<int>(inputs.size());
        const int shape[4] = {count, 3, height, width};
        cv::Mat blob(4, shape, CV_32F);
        const std::size_t plane = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        for (int n = 0; n < count; ++n) {
            float* b = blob.ptr<float>() + static_cast<std::size_t>(n) * 3 * plane;
            const std::uint8_t* bytes = inputs[static_cast<std::size_t>(n)].bytes.data();
            // Splits interleaved RGB into three planes and keeps the 0–255 range. In a 2×2 picture
            // a plane has 4 values, so the green of pixel 1 goes from bytes[4] to b[5], and the
            // next picture starts 12 values on.
            for (std::size_t i = 0; i < plane; ++i)
                for (int c = 0; c < 3; ++c) b[c * plane + i] = bytes[i * 3 + c];
        }
        net_.setInput(blob);
        cv::Mat out = net_.forward();
        // The reads below depend on this layout. Height and width are taken from the output, as
        // they depend on the model's scaling and padding.
        if (out.dims != 4 || out.size[0] != count || out.size[1] != 3) return std::nullopt;
        std::vector<RgbPixels> results;
        const std::size_t outPlane = static_cast<std::size_t>(out.size[3]) * static_cast<std::size_t>(out.size[2]);
        for (int n = 0; n < count; ++n) {
            RgbPixels result(out.size[3], out.size[2]);
            const float* o = out.ptr<float>() + static_cast<std::size_t>(n) * 3 * outPlane;
            for (std::size_t i = 0; i < outPlane; ++i)
                for (int c = 0; c < 3; ++c) {
                    const float v = o[c * outPlane + i];
                    // NaN is replaced first because clamp would pass it on and lround has no
                    // defined result for it. Clamping then keeps the cast in range: -3 gives 0,
                    // 127.5 gives 128 and 300 gives 255.
                    result.bytes[i * 3 + c] =
                        static_cast<std::uint8_t>(std::isnan(v) ? 0.0f : std::lround(std::clamp(v, 0.0f, 255.0f)));
                }
            results.push_back(std::move(result));
        }
        return results;
    } catch (const std::exception& e) {
        // Only OpenCV errors become an empty result; other exceptions reach the caller.
        if (!isOpenCvError(e)) throw;
        return std::nullopt;
    }
}

} // namespace corvane
