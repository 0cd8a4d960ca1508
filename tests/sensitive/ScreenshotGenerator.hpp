#pragma once
// Made-up screenshots for measuring the detector: rows of "label value"
// screen text in the installed fonts, light and dark themes, 10 to 28 px,
// each value a secret of one kind or a look-alike that is none, with the
// box where each value was drawn. Everything follows from the seed.
#include "imagecore/Bitmap.hpp"
#include "imagecore/Image.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "sensitive/SensitiveKind.hpp"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvane::test {

struct PlantedValue {
    std::optional<SensitiveKind> kind;  // nothing for a look-alike
    std::string text;
    double x = 0, y = 0, width = 0, height = 0;  // the box of its glyphs, image pixels, top-left origin
};

struct Screenshot {
    Bitmap pixels;  // straight 8-bit RGBA
    std::vector<PlantedValue> values;
    std::string font;
    double fontSize = 0;
    bool dark = false;
};

class ScreenshotGenerator {
public:
    explicit ScreenshotGenerator(std::uint32_t seed) : random_(seed) {}

    // `rows` rows, each a label and a value; `secrets` of them hold one
    // secret each, the others a look-alike.
    Screenshot make(int width, int rows, int secrets) {
        static const char* fonts[] = {"DejaVu Sans", "DejaVu Sans Mono", "Inter", "Lato", "DejaVu Serif"};
        Screenshot shot;
        shot.font = fonts[pick(5)];
        shot.fontSize = 10 + pick(19);
        shot.dark = pick(2) == 1;
        const ColorValue ground = shot.dark ? grey(pick(2) ? 0.07 : 0.12) : grey(pick(2) ? 1.0 : 0.96);
        const ColorValue ink = shot.dark ? grey(pick(2) ? 0.93 : 0.8) : grey(pick(2) ? 0.07 : 0.25);
        const ColorValue labelInk = shot.dark ? grey(0.6) : grey(0.45);
        const double rowStep = shot.fontSize * 2.4;
        const int height = static_cast<int>(rowStep * (rows + 1));
        Image picture = crop(constantColor(ground), Rect::fromXYWH(0, 0, width, height));
        std::vector<int> order;
        for (int i = 0; i < rows; ++i) order.push_back(i < secrets ? 1 : 0);
        std::shuffle(order.begin(), order.end(), random_);
        for (int row = 0; row < rows; ++row) {
            const double y = rowStep * (row + 0.5);
            PlantedValue value = order[row] ? secret() : lookAlike();
            const std::string label = labelFor(value.kind);
            const double labelWidth = draw(picture, label, 24, y, shot, labelInk, width, height);
            Box glyphs{};
            draw(picture, value.text, 24 + labelWidth + shot.fontSize * 0.6, y, shot, ink, width, height, &glyphs);
            value.x = glyphs.x, value.y = glyphs.y, value.width = glyphs.width, value.height = glyphs.height;
            shot.values.push_back(std::move(value));
        }
        shot.pixels = RenderContext().render(picture, PixelRect{0, 0, width, height}, AlphaMode::straight);
        return shot;
    }

private:
    std::mt19937 random_;
    DesignEngine design_;

    int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
    static ColorValue grey(float v) { return ColorValue{v, v, v, 1}; }

    std::string chars(const char* alphabet, int n) {
        const std::string set = alphabet;
        std::string out;
        for (int i = 0; i < n; ++i) out += set[static_cast<std::size_t>(pick(static_cast<int>(set.size())))];
        return out;
    }
    std::string digits(int n) { return chars("0123456789", n); }
    std::string alnum(int n) { return chars("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", n); }

    std::string luhnCard() {
        std::string number = "4" + digits(14);
        int sum = 0;
        for (int i = 0; i < 15; ++i) {
            int d = number[static_cast<std::size_t>(14 - i)] - '0';
            if (i % 2 == 0) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
            sum += d;
        }
        number += static_cast<char>('0' + (10 - sum % 10) % 10);
        const std::string sep = pick(2) ? " " : "-";
        return number.substr(0, 4) + sep + number.substr(4, 4) + sep + number.substr(8, 4) + sep + number.substr(12, 4);
    }

    std::string iban() {
        const std::string account = digits(18);
        // Check digits: 98 minus the remainder of account + "DE00" by 97.
        const std::string moved = account + "131400";
        int remainder = 0;
        for (char c : moved) remainder = (remainder * 10 + (c - '0')) % 97;
        const int check = 98 - remainder;
        std::string plain = "DE" + std::string(check < 10 ? "0" : "") + std::to_string(check) + account;
        std::string out;
        for (std::size_t i = 0; i < plain.size(); ++i) out += (i && i % 4 == 0 ? " " : "") + std::string(1, plain[i]);
        return out;
    }

    PlantedValue secret() {
        static const char* names[] = {"jane", "omar", "li.wei", "sam_ortiz", "kim", "ana-maria"};
        static const char* domains[] = {"example.com", "corvane.dev", "mail.example.org", "acme.io"};
        switch (pick(8)) {
        case 0:
            return {SensitiveKind::email, std::string(names[pick(6)]) + (pick(2) ? "." + alnum(4) : "") + "@" + domains[pick(4)]};
        case 1:
            switch (pick(5)) {
            case 0: return {SensitiveKind::apiKey, std::string(pick(2) ? "sk_live_" : "sk_test_") + alnum(24)};
            case 1: return {SensitiveKind::apiKey, "ghp_" + alnum(36)};
            case 2: return {SensitiveKind::apiKey, "AKIA" + chars("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 16)};
            case 3: return {SensitiveKind::apiKey, "xoxb-" + digits(11) + "-" + alnum(14)};
            default: return {SensitiveKind::apiKey, "eyJhbGciOiJIUzI1NiJ9." + alnum(16) + "." + alnum(12)};
            }
        case 2: return {SensitiveKind::creditCard, luhnCard()};
        case 3: return {SensitiveKind::iban, iban()};
        case 4:
            switch (pick(4)) {
            case 0: return {SensitiveKind::phone, "(" + digits(3) + ") 555-" + digits(4)};
            case 1: return {SensitiveKind::phone, "+44 20 " + digits(4) + " " + digits(4)};
            case 2: return {SensitiveKind::phone, "+1 415 " + digits(3) + " " + digits(4)};
            default: return {SensitiveKind::phone, "415-" + digits(3) + "-" + digits(4)};
            }
        case 5:
            return {SensitiveKind::ipAddress, std::to_string(10 + pick(190)) + "." + std::to_string(pick(250)) + "." +
                                                  std::to_string(pick(250)) + "." + std::to_string(1 + pick(250))};
        case 6:
            return {SensitiveKind::urlWithToken, "https://api.example.com/v1/files?" + std::string(pick(2) ? "token=" : "key=") + alnum(18)};
        default:
            return {SensitiveKind::homePath, std::string(pick(2) ? "/home/" : "/Users/") + names[pick(4) == 0 ? 0 : 4] +
                                                 "/projects/q" + digits(1) + "-plan.txt"};
        }
    }

    PlantedValue lookAlike() {
        switch (pick(7)) {
        case 0: return {std::nullopt, "2024-0" + std::to_string(1 + pick(9)) + "-2" + digits(1) + " 1" + digits(1) + ":" + std::to_string(10 + pick(49))};
        case 1: return {std::nullopt, "v" + std::to_string(1 + pick(9)) + "." + digits(2) + "." + digits(1) + "-build"};
        case 2: return {std::nullopt, "$" + std::to_string(1 + pick(9)) + "," + digits(3) + "." + digits(2)};
        case 3: return {std::nullopt, "Quarterly planning notes"};
        case 4: return {std::nullopt, "Order #" + digits(6) + " shipped"};
        case 5: return {std::nullopt, "https://example.com/docs/getting-started"};
        default: return {std::nullopt, "support team"};
        }
    }

    static std::string labelFor(const std::optional<SensitiveKind>& kind) {
        if (!kind) return "Note:";
        switch (*kind) {
        case SensitiveKind::email: return "Email:";
        case SensitiveKind::apiKey: return "Key:";
        case SensitiveKind::creditCard: return "Card:";
        case SensitiveKind::iban: return "IBAN:";
        case SensitiveKind::phone: return "Phone:";
        case SensitiveKind::ipAddress: return "Host:";
        case SensitiveKind::urlWithToken: return "Link:";
        case SensitiveKind::homePath: return "File:";
        case SensitiveKind::face: break;
        }
        return "Note:";
    }

    // Draws one run of text with its top-left at x, y; returns its width.
    struct Box {
        double x, y, width, height;
    };
    double draw(Image& picture, const std::string& text, double x, double y, const Screenshot& shot, const ColorValue& colour,
                int width, int height, Box* ink = nullptr) {
        TextContent content;
        content.text = text;
        content.fontFamily = shot.font;
        content.fontSize = static_cast<float>(shot.fontSize);
        content.color = colour;
        const auto size = design_.measureText(content, width);
        std::optional<Bitmap> bitmap = design_.drawTextLayer(content, std::ceil(size.width) + 2, std::ceil(size.height));
        if (bitmap && ink) {
            // The box of the drawn glyphs themselves, not of the line's frame.
            int x0 = bitmap->width, y0 = bitmap->height, x1 = -1, y1 = -1;
            for (int by = 0; by < bitmap->height; ++by)
                for (int bx = 0; bx < bitmap->width; ++bx)
                    if (bitmap->at(bx, by)[3] > 0) x0 = std::min(x0, bx), y0 = std::min(y0, by), x1 = std::max(x1, bx), y1 = std::max(y1, by);
            if (x1 >= 0) *ink = {x + x0, y + y0, static_cast<double>(x1 - x0 + 1), static_cast<double>(y1 - y0 + 1)};
        }
        if (bitmap) {
            Image layer = imageFromBitmap(std::move(*bitmap), AlphaMode::premultiplied);
            picture = sourceOver(layer.translated(x, height - y - layer.extent().height()), picture);
        }
        return size.width;
    }
};

} // namespace corvane::test
