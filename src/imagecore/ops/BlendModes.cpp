// The separable and non-separable blend modes, composited source-over:
//   result = (1 - ab) s + (1 - as) b + as ab B(Cb, Cs)
// with s, b premultiplied and Cs, Cb the straight colours (W3C compositing
// and blending, level 1). One op class; its name is the mode's filter name.
#include "imagecore/Ops.hpp"
#include "imagecore/ops/CompositeOp.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace corvane {
namespace {

struct RGB {
    float r, g, b;
};

// Non-separable helpers with the W3C weights.
inline float lum(RGB c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
inline RGB clipColor(RGB c) {
    float l = lum(c);
    float n = std::min({c.r, c.g, c.b});
    float x = std::max({c.r, c.g, c.b});
    if (n < 0 && l - n != 0) c = {l + (c.r - l) * l / (l - n), l + (c.g - l) * l / (l - n), l + (c.b - l) * l / (l - n)};
    if (x > 1 && x - l != 0) c = {l + (c.r - l) * (1 - l) / (x - l), l + (c.g - l) * (1 - l) / (x - l), l + (c.b - l) * (1 - l) / (x - l)};
    return c;
}
inline RGB setLum(RGB c, float l) {
    // The weights of lum add up to 1, so adding d to each channel changes the luminance by exactly
    // d.
    float d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}
inline float sat(RGB c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
inline RGB setSat(RGB c, float s) {
    // Sorting pointers finds the smallest, middle and largest channel while each value stays in
    // its place. The argument is a copy, so the caller's colour is untouched.
    float* ch[3] = {&c.r, &c.g, &c.b};
    std::sort(ch, ch + 3, [](float* a, float* b) { return *a < *b; });
    float& mn = *ch[0];
    float& md = *ch[1];
    float& mx = *ch[2];
    if (mx > mn) {
        // md needs the old mn and mx, so it is set first. (0.2, 0.5, 0.8) with s = 0.3 becomes (0,
        // 0.15, 0.3).
        md = (md - mn) * s / (mx - mn);
        mx = s;
    } else {
        // A grey has no hue to stretch, so all channels become 0 whatever s is.
        md = mx = 0;
    }
    mn = 0;
    return c;
}

// Blends one straight channel, cb from the background and cs from the source. Hue and saturation
// need all three channels together and are handled in blendModePixels.
inline float separable(BlendMode m, float cb, float cs) {
    switch (m) {
    case BlendMode::multiply: return cb * cs;
    case BlendMode::screen: return cb + cs - cb * cs;
    case BlendMode::overlay:  // hard light with the layers swapped
        return cb <= 0.5f ? cs * 2 * cb : cs + (2 * cb - 1) - cs * (2 * cb - 1);
    case BlendMode::darken: return std::min(cb, cs);
    case BlendMode::lighten: return std::max(cb, cs);
    case BlendMode::colorDodge:
        // The order decides the corner case: a black background stays black even under a white
        // source. The second test keeps 1 - cs from being 0 in the division.
        if (cb <= 0) return 0;
        if (cs >= 1) return 1;
        return std::min(1.0f, cb / (1 - cs));
    case BlendMode::colorBurn:
        // The mirror of colorDodge: a white background stays white even under a black source, and
        // cs = 0 never reaches the division.
        if (cb >= 1) return 1;
        if (cs <= 0) return 0;
        return 1 - std::min(1.0f, (1 - cb) / cs);
    case BlendMode::hardLight: return cs <= 0.5f ? cb * 2 * cs : cb + (2 * cs - 1) - cb * (2 * cs - 1);
    case BlendMode::softLight: {
        if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
        // The two curves meet at cb = 0.25, where both give 0.5.
        float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(std::max(cb, 0.0f));
        return cb + (2 * cs - 1) * (d - cb);
    }
    case BlendMode::difference: return std::abs(cb - cs);
    case BlendMode::exclusion: return cb + cs - 2 * cb * cs;
    default: return cs;
    }
}

class BlendModeOp final : public CompositeOp {
public:
    BlendModeOp(const OpInfo& info, BlendMode mode, const Image& s, const Image& b) : CompositeOp(info, s, b), mode_(mode) {}

    void combine(const float* s, const float* b, float* out, int n) const override { blendModePixels(mode_, s, b, out, n); }

private:
    BlendMode mode_;
};

const OpInfo& infoFor(BlendMode mode) {
    // Filled once and never changed, so references and pointers to its entries stay valid for ops
    // and for opinfo::blendModes.
    static const std::map<BlendMode, OpInfo> infos = [] {
        std::map<BlendMode, OpInfo> m;
        for (BlendMode mode : enumCases<BlendMode>()) {
            if (mode == BlendMode::normal) continue;
            m[mode] = OpInfo{std::string(ciFilterName(mode)),
                             "blend mode " + std::string(enumName(mode)) + ", composited source-over",
                             {},
                             {"inputImage", "inputBackgroundImage"}};
        }
        return m;
    }();
    // Throws for normal, which has no entry; both callers leave that mode out beforehand.
    return infos.at(mode);
}

} // namespace

void blendModePixels(BlendMode mode, const float* s, const float* b, float* out, int n) {
    if (mode == BlendMode::normal) {
        sourceOverPixels(s, b, out, n);
        return;
    }
    for (int i = 0; i < 4 * n; i += 4) {
        const float as = s[i + 3], ab = b[i + 3];
        // Blend functions work on straight colour, so alpha is divided out; at alpha 0 black
        // stands in, and its weight as * ab is 0 anyway.
        RGB cs = as > 0 ? RGB{s[i] / as, s[i + 1] / as, s[i + 2] / as} : RGB{0, 0, 0};
        RGB cb = ab > 0 ? RGB{b[i] / ab, b[i + 1] / ab, b[i + 2] / ab} : RGB{0, 0, 0};
        RGB mixed;
        if (mode == BlendMode::hue) {
            mixed = setLum(setSat(cs, sat(cb)), lum(cb));
        } else if (mode == BlendMode::saturation) {
            mixed = setLum(setSat(cb, sat(cs)), lum(cb));
        } else {
            mixed = {separable(mode, cb.r, cs.r), separable(mode, cb.g, cs.g), separable(mode, cb.b, cs.b)};
        }
        // Multiply with s = 0.25 at alpha 0.5 over an opaque b = 0.8: the straight colours 0.5 and
        // 0.8 mix to 0.4, and 0 * 0.25 + 0.5 * 0.8 + 0.5 * 0.4 = 0.6.
        const float both = as * ab;
        out[i] = (1 - ab) * s[i] + (1 - as) * b[i] + both * mixed.r;
        out[i + 1] = (1 - ab) * s[i + 1] + (1 - as) * b[i + 1] + both * mixed.g;
        out[i + 2] = (1 - ab) * s[i + 2] + (1 - as) * b[i + 2] + both * mixed.b;
        out[i + 3] = as + ab - both;
    }
}

std::vector<const OpInfo*> opinfo::blendModes() {
    std::vector<const OpInfo*> out;
    for (BlendMode mode : enumCases<BlendMode>())
        if (mode != BlendMode::normal) out.push_back(&infoFor(mode));
    return out;
}

Image blend(BlendMode mode, const Image& source, const Image& background) {
    if (mode == BlendMode::normal) return sourceOver(source, background);
    // With one layer transparent the formula reduces to the other layer, so no op is built.
    if (source.isEmpty()) return background;
    if (background.isEmpty()) return source;
    return opsupport::make<BlendModeOp>(infoFor(mode), mode, source, background);
}

} // namespace corvane
