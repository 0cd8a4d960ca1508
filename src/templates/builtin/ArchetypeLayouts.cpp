// The five archetype layouts. Each builder knows its sample copy and its
// arrangement and computes every size from the canvas, with special
// arrangements for wide canvases and the banner, so one builder serves every
// format, scheme and eyebrow style. Blocks are built at a provisional place
// and moved once the block above or beside them is known.
#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "templates/builtin/ArchetypeTemplates.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace corvane::TemplateLibrary {

namespace {

// The symbols every layout shares.
struct Metrics {
    // Members are initialised in the order declared here, and n feeds g, eyebrowGap and
    // headlineGap, so n has to stay ahead of them. The values are copies taken at construction;
    // changing the context afterwards does not reach them.
    double W, H, n, c, m, u, g;
    double eyebrowGap;   // below an eyebrow
    double headlineGap;  // below a headline

    // c is contentWidth, which makeArchetypeLayoutContext caps at 1.6 times the height. The
    // builders scale type with c and gaps with n. On the 1584 by 396 banner c is 633.6, so type
    // does not grow with the length of the strip.
    explicit Metrics(const ArchetypeLayoutContext& context)
        : W(context.width), H(context.height), n(context.shortSide()), c(context.contentWidth), m(context.margin()),
          u(context.textWidth()), g(0.045 * n), eyebrowGap(0.0288 * n), headlineGap(0.0324 * n) {}
};

// Fills a spec and lets archetypeSizedText fit it; the layer comes back at 0, 0 for the caller to
// place. startSize is an upper bound, so anything positioned by type size has to use the returned
// size, not the requested one. Without maxHeight only the box width limits the type.
ArchetypeSizedText sizedText(const ArchetypeLayoutContext& context, std::string name, std::string copy, double startSize, double boxWidth,
           FontWeight weight, ArchetypeColor color, double lineSpacing, double tracking = 0,
           std::optional<double> maxHeight = std::nullopt) {
    ArchetypeTextSpec spec;
    spec.text = std::move(copy);
    spec.name = std::move(name);
    spec.startSize = startSize;
    spec.tracking = tracking;
    spec.boxWidth = boxWidth;
    spec.maxHeight = maxHeight;
    spec.weight = weight;
    spec.color = color;
    spec.lineSpacing = lineSpacing;
    return archetypeSizedText(context, spec, 0, 0);
}

// Forwards straight to sizedText, so its defaults for tracking and maxHeight still apply, and
// drops the fitted size for callers that need just the layer.
template <class... Args>
Layer text(Args&&... args) {
    return sizedText(std::forward<Args>(args)...).layer;
}

// Sets an absolute position for one layer and keeps its measured width and height. A block of
// several layers needs offsetLayers instead, which preserves the distances inside it.
void place(Layer& layer, double x, double y) {
    layer.transform.x = x;
    layer.transform.y = y;
}

// Valid as soon as a text layer is built, because the size is fitted before the position is known.
// That lets the builders add up heights first and place afterwards.
double heightOf(const Layer& layer) { return layer.transform.height; }

// slotRole marks the layer as an image to be filled in. w and h are used unchecked, so callers
// must pass usable values; in the stacked layouts showcase puts a floor under the height and
// announce tests it against a threshold.
Layer pictureSlot(std::string name, const Metrics& metrics, double x, double y, double w, double h) {
    ImageContent image;
    image.cornerRadius = 0.035 * metrics.n;
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = LayerTransform{x, y, w, h, 0, false, false};
    layer.content = std::move(image);
    layer.slotRole = TemplateSlotRole::image;
    return layer;
}

// Takes the block by value so callers can move it in. The order inside the block is kept, which
// matters because later layers lie on top: a pill's shape has to stay below its label.
void append(std::vector<Layer>& out, std::vector<Layer> block) {
    for (Layer& layer : block) out.push_back(std::move(layer));
}

// Sample copy the templates show until they are filled.
constexpr const char* statementPerson = "Mara Ellison";
constexpr const char* statementRole = "Design Lead \u00B7 @mara.makes";
constexpr const char* proofCompany = "Larkspur Studio";
constexpr const char* ctaTry = "Try it free \u2192";
constexpr const char* ctaStart = "Get started \u2192";

} // namespace

// Sets an eyebrow above a large headline. The banner centres the two as a group; the other formats
// pin the eyebrow to the top and a byline to the bottom and let the headline float between them.
std::vector<Layer> statementLayers(const ArchetypeLayoutContext& context) {
    const Metrics k(context);
    // The headline may fill at most 62 % of the height between the margins. With H 1080 and m 70
    // the limit is 0.62 * 940 = 582.8, and archetypeSizedText shrinks the type towards it.
    const double maxHeadline = 0.62 * (k.H - 2 * k.m);
    std::vector<Layer> out{archetypeBackground(context)};

    if (context.format == ArchetypeFormat::banner) {
        ArchetypeBlock eyebrow = archetypeEyebrow(context, "ON THE RECORD", k.m, 0, k.u);
        Layer headline = text(context, "Headline", "Make something they remember.", 0.15 * k.c, k.u, FontWeight::bold,
                              ArchetypeColor::ink, 1.05, 0, maxHeadline);
        // Eyebrow and headline are centred as one group. With H 396, a drop of 50 and a headline
        // 120 high, top is (396 - 170) / 2 = 113 and the headline starts at 163. Where centring
        // would lift the group above the margin, m wins and it extends downwards instead.
        const double drop = k.eyebrowGap + eyebrow.height;
        const double top = std::max(k.m, (k.H - (drop + heightOf(headline))) / 2);
        append(out, offsetLayers(std::move(eyebrow.layers), k.m, top));
        place(headline, k.m, top + drop);
        out.push_back(std::move(headline));
        return out;
    }

    const bool wide = context.format == ArchetypeFormat::landscape || context.format == ArchetypeFormat::link;
    ArchetypeBlock eyebrow = archetypeEyebrow(context, "ON THE RECORD", k.m, k.m + k.g, k.u);
    const double eyebrowBottom = k.m + k.g + eyebrow.height;
    // The size estimate goes by the longest line, which is 14 characters in both versions, so the
    // extra break on narrow canvases makes the headline taller without changing its width limit.
    Layer headline = text(context, "Headline", wide ? "Make something\nthey remember." : "Make\nsomething\nthey remember.",
                          0.15 * k.c, k.u, FontWeight::bold, ArchetypeColor::ink, 1.08, 0, maxHeadline);
    ArchetypeBlock byline = archetypeByline(context, statementPerson, statementRole);
    // The headline sits 42 % of the way down the room between eyebrow and
    // byline, never closer than a gap to the eyebrow.
    const double room = k.H - k.m - byline.height - eyebrowBottom - k.g - heightOf(headline);
    place(headline, k.m, eyebrowBottom + std::max(k.g, 0.42 * room));
    append(out, std::move(eyebrow.layers));
    out.push_back(std::move(headline));
    append(out, std::move(byline.layers));
    return out;
}

// The picture gets what the text leaves: the rest of the width beside a fixed text column, or the
// rest of the height above a text stack. The stacked form therefore has to measure its texts and
// pill before it can size the picture.
std::vector<Layer> showcaseLayers(const ArchetypeLayoutContext& context) {
    const Metrics k(context);
    const char* headlineCopy = "The workspace\nthat thinks ahead.";
    const char* bodyCopy = "Turns scattered notes\ninto a plan you can act on.";
    std::vector<Layer> out{archetypeBackground(context)};

    // The choice goes by shape, not by format. Landscape passes because 1920 is more than 1.15 *
    // 1080 = 1242, and the link and banner canvases pass too; the square fails with 1080 against
    // 1242 and is stacked.
    if (k.W > 1.15 * k.H) {
        const bool banner = context.format == ArchetypeFormat::banner;
        const double column = (k.W - 2 * k.m) * (banner ? 0.44 : 0.4);
        // Type is sized for the text column, not the whole canvas.
        ArchetypeLayoutContext narrow = context;
        // Only contentWidth is replaced, which is what the eyebrow and the pill scale their type
        // by; margins and gaps still come from k. A column of 696 gives 696 / 0.87 = 800, and the
        // usual cap of 1.6 times the height still applies.
        narrow.contentWidth = std::min(1.6 * k.H, column / 0.87);
        const double c = narrow.contentWidth;

        ArchetypeBlock eyebrow = archetypeEyebrow(narrow, "NOW SHIPPING", k.m, 0, column);
        Layer headline = text(narrow, "Headline", headlineCopy, 0.1 * c, column, FontWeight::bold, ArchetypeColor::ink, 1.12);
        Layer body = text(narrow, "Body", bodyCopy, 0.045 * c, column, FontWeight::regular, ArchetypeColor::sub, 1.15);
        ArchetypeBlock cta = archetypePill(narrow, ctaTry, "CTA", 4, k.m, 0, column, 0, 1.15);

        // The banner shows eyebrow and headline alone: its body and pill are built but neither
        // counted nor added. This condition and the one further down must stay the same, or the
        // group would be centred for a height it does not have.
        double block = k.eyebrowGap + eyebrow.height + heightOf(headline);
        if (!banner) block += k.headlineGap + heightOf(body) + k.g + cta.height;
        const double top = std::max(k.m, (k.H - block) / 2);
        append(out, offsetLayers(std::move(eyebrow.layers), k.m, top));
        place(headline, k.m, top + k.eyebrowGap + eyebrow.height);
        // Taken while the headline still belongs to this function; the next line moves it into
        // out.
        const double bodyY = headline.transform.y + heightOf(headline) + k.headlineGap;
        out.push_back(std::move(headline));
        if (!banner) {
            place(body, k.m, bodyY);
            const double ctaY = bodyY + heightOf(body) + k.g;
            out.push_back(std::move(body));
            append(out, offsetLayers(std::move(cta.layers), k.m, ctaY));
        }
        // The slot starts a gap to the right of the text column, and its width is chosen so that
        // it ends exactly at W - m. It fills the height between the margins whatever the text
        // measures.
        out.push_back(pictureSlot("Screenshot", k, k.m + column + k.g, k.m, k.W - 2 * k.m - column - k.g, k.H - 2 * k.m));
        return out;
    }

    ArchetypeBlock eyebrow = archetypeEyebrow(context, "NOW SHIPPING", k.m, 0, k.u);
    Layer headline = text(context, "Headline", headlineCopy, 0.1 * k.c, k.u, FontWeight::bold, ArchetypeColor::ink, 1.12);
    Layer body = text(context, "Body", bodyCopy, 0.045 * k.c, k.u, FontWeight::regular, ArchetypeColor::sub, 1.15);
    ArchetypeBlock cta = archetypePill(context, ctaTry, "CTA", 4, k.m, 0, k.u, 0, 1.15);
    // The subtracted terms are the two margins, the gaps and the block heights used below, so the
    // pill ends exactly on the bottom margin. A gap added to the stack has to be subtracted here
    // as well. When the text leaves too little, the floor of 0.07 * n holds and the stack runs
    // past that margin.
    const double shotHeight = std::max(0.07 * k.n, k.H - 2 * k.m - 2 * k.g - k.headlineGap - k.eyebrowGap -
                                                       eyebrow.height - heightOf(headline) - heightOf(body) - cta.height);
    out.push_back(pictureSlot("Screenshot", k, k.m, k.m, k.u, shotHeight));
    const double eyebrowY = k.m + shotHeight + k.g;
    append(out, offsetLayers(std::move(eyebrow.layers), k.m, eyebrowY));
    place(headline, k.m, eyebrowY + k.eyebrowGap + eyebrow.height);
    place(body, k.m, headline.transform.y + heightOf(headline) + k.headlineGap);
    const double ctaY = body.transform.y + heightOf(body) + k.g;
    out.push_back(std::move(headline));
    out.push_back(std::move(body));
    append(out, offsetLayers(std::move(cta.layers), k.m, ctaY));
    return out;
}

// Shows a large figure with its unit beside it and a claim. The unit is placed from the figure's
// fitted size, so the metric has to be built before the unit can be positioned.
std::vector<Layer> proofLayers(const ArchetypeLayoutContext& context) {
    const Metrics k(context);
    const char* metricCopy = "3.2";
    const char* unitCopy = "\u00D7";
    const char* claimCopy = "faster asset production\nafter switching.";
    const double unitSize = 0.07 * k.c;
    std::vector<Layer> out{archetypeBackground(context)};

    if (context.format == ArchetypeFormat::banner) {
        auto [metric, metricSize] = sizedText(context, "Metric", metricCopy, 1.3 * 0.15 * k.c, 0.34 * k.u,
                                              FontWeight::bold, ArchetypeColor::ink, 1, -0.02);
        // The frame is as wide as the digits are estimated to run.
        const double metricWidth = 0.56 * metricSize * static_cast<double>(graphemeCount(metricCopy));
        // Three characters at size 100 give 0.56 * 100 * 3 = 168. Unit and claim are placed from
        // this width, so a longer figure pushes both to the right. The height stays as measured in
        // the 0.34 * u box.
        metric.transform.width = metricWidth;
        place(metric, k.m, (k.H - heightOf(metric)) / 2);
        const double unitWidth = 1.2 * unitSize;
        Layer unit = text(context, "Metric Unit", unitCopy, unitSize, unitWidth, FontWeight::bold, ArchetypeColor::accent, 1);
        place(unit, k.m + metricWidth, metric.transform.y + 0.42 * heightOf(metric));
        const double claimX = k.m + metricWidth + unitWidth + k.g;
        const double claimWidth = k.W - k.m - claimX;
        // A claimWidth of 400 asks for 0.07 * 400 / 0.87, about 32.2. The longest line has 23
        // characters, so the width estimate then lowers that to 400 / (0.56 * 23), about 31.1.
        Layer claim = text(context, "Claim", claimCopy, 0.07 * std::min(1.6 * k.H, claimWidth / 0.87), claimWidth,
                           FontWeight::semibold, ArchetypeColor::ink, 1.15);
        place(claim, claimX, (k.H - heightOf(claim)) / 2);
        out.push_back(std::move(metric));
        out.push_back(std::move(unit));
        out.push_back(std::move(claim));
        return out;
    }

    ArchetypeBlock eyebrow = archetypeEyebrow(context, "THE RESULT", k.m, k.m + k.g, k.u);
    const double eyebrowBottom = k.m + k.g + eyebrow.height;
    // Wide canvases get the smaller factor, but their c is larger: landscape starts at 1.05 * 0.15
    // * 1728, about 272, and the square at 1.35 * 0.15 * 1080, about 219. Box width and height
    // limit can still lower both.
    const double boost = k.H < k.W ? 1.05 : 1.35;
    auto [metric, metricSize] = sizedText(context, "Metric", metricCopy, boost * 0.15 * k.c, 0.72 * k.u, FontWeight::bold,
                                          ArchetypeColor::ink, 1, -0.02, 0.4 * (k.H - 2 * k.m));
    Layer claim = text(context, "Claim", claimCopy, unitSize, k.u, FontWeight::semibold, ArchetypeColor::ink, 1.15);
    ArchetypeBlock byline = archetypeByline(context, proofCompany, "Head of Brand");

    // 36 % of the way down the room between eyebrow and byline, at least a
    // gap below the eyebrow, and not lower than a gap above the byline unless
    // that would lift it above the eyebrow.
    const double block = 0.018 * k.n + heightOf(metric) + heightOf(claim);
    // archetypeByline has already set itself with its lower edge on the bottom margin, so its
    // layers are appended later without an offset.
    const double bylineTop = k.H - k.m - byline.height;
    // With the eyebrow ending at 200, bylineTop 900, g 48 and a block of 400, the limits are 452
    // and 200 + 0.36 * 300 = 308, so y is 308. A block of 700 gives 200 and 248, so y is 200 and
    // the gap under the eyebrow is given up.
    const double y = std::min(std::max(eyebrowBottom, bylineTop - k.g - block),
                              eyebrowBottom + std::max(k.g, 0.36 * (bylineTop - eyebrowBottom - block)));
    place(metric, k.m, y);
    Layer unit = text(context, "Metric Unit", unitCopy, unitSize, 2.5 * unitSize, FontWeight::bold, ArchetypeColor::accent, 1);
    // 1.62 is three characters times 0.54, the 0.56 of the width estimate less the 0.02 of
    // negative tracking. At size 200 the unit starts 324 right of the margin. The factor holds for
    // a three-character metric and has to change with its length.
    place(unit, k.m + 1.62 * metricSize, y + 0.42 * heightOf(metric));
    place(claim, k.m, y + heightOf(metric) + 0.018 * k.n);

    append(out, std::move(eyebrow.layers));
    out.push_back(std::move(metric));
    out.push_back(std::move(unit));
    out.push_back(std::move(claim));
    append(out, std::move(byline.layers));
    return out;
}

std::vector<Layer> announceLayers(const ArchetypeLayoutContext& context) {
    const Metrics k(context);
    std::vector<Layer> out{archetypeBackground(context)};

    if (context.format == ArchetypeFormat::banner) {
        // One row: eyebrow left, headline in the middle, call to action right.
        ArchetypeBlock eyebrow = archetypeEyebrow(context, "NEW", k.m, k.m + 0.018 * k.n, 0.18 * k.u);
        ArchetypeBlock cta = archetypePill(context, ctaStart, "CTA", 4, 0, 0, 0.26 * k.u, 0, 1.15);
        // The pill shape is the first layer of its block and the label the second, so front()
        // gives the full outer width. It must be known before the headline is built, because the
        // headline gets the width left between the eyebrow column and the pill.
        const double pillWidth = cta.layers.front().transform.width;
        const double headlineX = k.m + 0.18 * k.u + k.g;
        const double headlineWidth = k.W - k.m - pillWidth - k.g - headlineX;
        Layer headline = text(context, "Headline", "Nimbo 2.0 is here.",
                              0.1 * std::min(1.6 * k.H, headlineWidth / 0.87), headlineWidth, FontWeight::bold,
                              ArchetypeColor::ink, 1);
        place(headline, headlineX, (k.H - heightOf(headline)) / 2);
        append(out, std::move(eyebrow.layers));
        out.push_back(std::move(headline));
        append(out, offsetLayers(std::move(cta.layers), k.W - k.m - pillWidth, (k.H - cta.height) / 2));
        return out;
    }

    ArchetypeBlock eyebrow = archetypeEyebrow(context, "NEW", k.m, k.m + k.g, k.u);
    const double eyebrowBottom = k.m + k.g + eyebrow.height;
    Layer headline = text(context, "Headline", "Nimbo 2.0\nis here.", 0.86 * 0.15 * k.c, k.u, FontWeight::bold,
                          ArchetypeColor::ink, 1.1, 0, 0.34 * (k.H - 2 * k.m));
    place(headline, k.m, eyebrowBottom + k.headlineGap);
    Layer detail = text(context, "Detail", "Thursday 14 March \u00B7 from $12/mo", 0.045 * k.c, k.u, FontWeight::regular,
                        ArchetypeColor::sub, 1);
    place(detail, k.m, headline.transform.y + heightOf(headline) + 0.0288 * k.n);
    ArchetypeBlock cta = archetypePill(context, ctaStart, "CTA", 4, k.m, 0, k.u, 0, 1.15);

    const double ctaBottomY = k.H - k.m - cta.height;
    const double shotTop = detail.transform.y + heightOf(detail) + k.g;
    // The height left for a picture with a gap above and below it and the pill on the bottom
    // margin. It can be negative when the text is tall, which fails the test below. On a canvas
    // 1080 high the slot needs more than 216.
    const double free = ctaBottomY - k.g - shotTop;
    append(out, std::move(eyebrow.layers));
    out.push_back(std::move(headline));
    out.push_back(std::move(detail));
    // A product shot only where it has room to read as a picture.
    if (free > 0.2 * k.H) {
        out.push_back(pictureSlot("Product Shot", k, k.m, shotTop, k.u, free));
        append(out, offsetLayers(std::move(cta.layers), k.m, ctaBottomY));
    } else {
        // Without a picture the pill moves up to a gap below the detail line. The minimum keeps it
        // from passing the bottom margin, even if that uses up part of the gap.
        append(out, offsetLayers(std::move(cta.layers), k.m, std::min(shotTop, ctaBottomY)));
    }
    return out;
}

// Sets a title over four numbered items. Wide canvases use a two by two grid whose rows follow
// their own heights; the others use one column with an even pitch, which may show fewer rows.
std::vector<Layer> listLayers(const ArchetypeLayoutContext& context) {
    const Metrics k(context);
    static const std::array<const char*, 4> items{"Write once, resize everywhere", "Palettes that keep contrast",
                                                  "Export the whole platform pack", "Hand it to an agent"};
    auto indexText = [](int item) {
        std::string text = "0";  // appended: GCC 12 warns falsely about "0" + std::string
        text += std::to_string(item);
        return text;
    };
    std::vector<Layer> out{archetypeBackground(context)};

    ArchetypeBlock eyebrow = archetypeEyebrow(context, "THE SHORTLIST", k.m, k.m + k.g, k.u);
    Layer title = text(context, "Title", "Four ways to\nship faster", 0.1 * k.c, k.u, FontWeight::bold, ArchetypeColor::ink,
                       1.12, 0, 0.34 * (k.H - 2 * k.m));
    place(title, k.m, k.m + k.g + eyebrow.height + k.headlineGap);
    const double itemsTop = title.transform.y + heightOf(title) + k.g;
    append(out, std::move(eyebrow.layers));
    out.push_back(std::move(title));

    const double indexSize = 0.032 * k.c;
    const double itemSize = 0.045 * k.c;

    if (k.H < k.W) {
        // Two columns of two rows; all four items always show.
        const double column = (k.W - 2 * k.m - k.g) / 2;
        const double indexBox = 2.2 * indexSize;
        const double itemBox = column - indexBox;
        double rowTop = itemsTop;
        for (int row = 0; row < 2; ++row) {
            double rowHeight = 0;
            for (int col = 0; col < 2; ++col) {
                // Items are numbered across and then down: row 1, column 0 is item 3, read from
                // items[2].
                const int item = 2 * row + col + 1;
                const double x = k.m + col * (k.g + column);
                Layer index = text(context, "Index " + std::to_string(item), indexText(item), indexSize, indexBox,
                                   FontWeight::bold, ArchetypeColor::accent, 1);
                Layer entry = text(context, "Item " + std::to_string(item), items[item - 1], itemSize, itemBox,
                                   FontWeight::regular, ArchetypeColor::ink, 1.15);
                place(index, x, rowTop + (heightOf(entry) - heightOf(index)) / 2);
                place(entry, x + indexBox, rowTop);
                // The taller entry of the pair sets the row height, so an entry that wraps pushes
                // the next row down in both columns.
                rowHeight = std::max(rowHeight, heightOf(entry));
                out.push_back(std::move(index));
                out.push_back(std::move(entry));
            }
            rowTop += rowHeight + k.g;
        }
        return out;
    }

    const double indexBox = 2.4 * indexSize;
    const double itemBox = k.u - indexBox;
    // This layer is built just to be measured. The first item stands for all rows at itemSize,
    // while the rows below take their size from level 3 of the type scale; the two have to agree
    // for the index numbers to sit centred.
    const double rowHeight =
        heightOf(text(context, "Item 1", items[0], itemSize, itemBox, FontWeight::regular, ArchetypeColor::ink, 1.15));
    // Rows share the remaining height but are spread no wider than 2.3 row heights and no tighter
    // than a row plus 0.0288 * W. With W 1080, rows 60 high and 480 left, the pitch is 120,
    // between the bounds of about 91 and 138.
    const double pitch = std::max(0.0288 * k.W + rowHeight, std::min(2.3 * rowHeight, (k.H - k.m - itemsTop) / 4));
    for (int item = 1; item <= 4; ++item) {
        const double rowTop = itemsTop + (item - 1) * pitch;
        if (rowTop + rowHeight > k.H - k.m) break;  // rows past the bottom margin are left out
        Layer index = text(context, "Index " + std::to_string(item), indexText(item), indexSize, indexBox,
                           FontWeight::bold, ArchetypeColor::accent, 1);
        place(index, k.m, rowTop + (rowHeight - heightOf(index)) / 2);
        out.push_back(std::move(index));
        append(out, archetypeTextLayer(context, items[item - 1], "Item " + std::to_string(item), 3, FontWeight::regular,
                                       ArchetypeColor::ink, k.m + indexBox, rowTop, itemBox, 1, 1.15, 0, std::nullopt,
                                       true, TextAlignment::left));
        // The rule belongs to the gap under its row: at W 1080 it lies about 13.6 above the top of
        // the next row.
        const double ruleY = rowTop + pitch - 0.0126 * k.W;
        if (item < 4 && ruleY < k.H - k.m) {
            ShapeContent hairline;
            hairline.fillColor = archetypeColor(ArchetypeColor::hairline, context.isDark);
            hairline.strokeColor = ColorValue{0, 0, 0, 0};
            hairline.sides = 4;
            Layer rule;
            rule.id = makeUuid();
            rule.name = "Row Rule " + std::to_string(item);
            // At W 1080 the rule is about 1.3 thick; the floor of 1 takes effect on canvases
            // narrower than about 833.
            rule.transform = LayerTransform{k.m, ruleY, k.u, std::max(0.0012 * k.W, 1.0), 0, false, false};
            rule.content = std::move(hairline);
            LayerPaletteRoles roles;
            roles.fill = TemplatePaletteRole::sub;
            rule.paletteRole = roles;
            out.push_back(std::move(rule));
        }
    }
    return out;
}

} // namespace corvane::TemplateLibrary
