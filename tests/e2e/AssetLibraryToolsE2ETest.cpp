// The asset library tools driven through the built server: images and audio
// beds saved into the library, listed, and placed into documents.
#include "ServerFixture.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/JpegEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"
#include "video/MediaFixtures.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::base64;
using test::decodeBase64;
using test::decodeBytes;
using test::Reply;
using test::solidPng;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Each byte is 255, so the picture is opaque white. The view only points into the local vector,
// which therefore has to stay alive until encodeJpeg returns.
std::string solidJpeg(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
    RasterView view;
    view.width = width;
    view.height = height;
    view.rgba = rgba.data();
    // The stride counts bytes, and the rows are packed without padding: a width of 40 gives 160.
    view.stride = static_cast<std::size_t>(width) * 4;
    return encodeJpeg(view, JpegOptions{});
}

// The tests look into the library folder directly, both to check what a call stored and to plant
// records and files of their own.
class AssetLibraryToolsE2E : public test::ServerFixture {
protected:
    // dataHome belongs to the base class, which is initialised first, so this initialiser may use
    // it.
    fs::path library = dataHome / "Corvane/AssetLibrary";

    // Replies carry the id in brackets, as in "(asset_0A1B2C3D, ". Skipping the bracket and taking
    // 14 characters gives the 6 of "asset_" plus 8 hex digits. A reply without an id gives an
    // empty string.
    static std::string idIn(const std::string& reply) {
        const auto at = reply.find("(asset_");
        return at == std::string::npos ? std::string() : reply.substr(at + 1, 14);
    }
    // Read from disk on each call, so a test sees the latest save. json::parse throws on malformed
    // text, which fails the test.
    json index() const { return json::parse(test::readFile(library / "index.json")); }
    // Writes a document with a canvas size but no layers or assets. This function hides the base
    // class's one of the same name, so the call at its end needs the ServerFixture:: qualifier.
    void writeDocument(const std::string& name, int width, int height) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = width;
        contents.project.canvas.height = height;
        ServerFixture::writeDocument(name, contents);
    }
};

TEST_F(AssetLibraryToolsE2E, SaveAudioBeds) {
    // 748000 samples lasting the 93.5 s expected below make 8000 per second. The upper-case
    // extension has to be accepted and comes back as "wav" in the record and the stored file name.
    test::writeWav(home / "bed.WAV", 748000);
    test::writeSilentVideo(home / "silent.m4a");
    test::writeFile(home / "song.ogg", "OggS");
    test::writeFile(home / "noext", "x");
    // A plain open of a FIFO for reading blocks until a writer appears. The refusal expected below
    // shows that the tool checks the file type instead of waiting on the pipe.
    ASSERT_EQ(::mkfifo((home / "pipe.mp3").c_str(), 0600), 0);
    test::writeFile(home / "logo.png", solidPng(8, 8, 1, 2, 3));

    // Both an audio and an image path are given, and the audio one wins: the reply, the single
    // record and the stored file are all for the bed.
    const std::string reply = ok("save_asset", {{"name", "Bed"}, {"audio_path", (home / "bed.WAV").string()},
                                                {"image_path", (home / "logo.png").string()}, {"source", "web"},
                                                {"license", "CC0"}, {"tags", {"music", "calm"}}});
    const std::string id = idIn(reply);
    EXPECT_THAT(id, MatchesRegex("asset_[0-9A-F]{8}"));
    EXPECT_EQ(reply, "Saved audio 'Bed' (" + id +
                         ", 93.5 s). Use it as music in export_slideshow / export_animated_post / "
                         "render_video_template by id or name.");
    const json record = index().at(0);
    // The whole record is compared, so an extra key would fail here. The source and license passed
    // above are not part of an audio record, and width and height are 0.
    EXPECT_EQ(record, (json{{"id", id}, {"name", "Bed"}, {"tags", {"music", "calm"}}, {"width", 0}, {"height", 0},
                            {"kind", "audio"}, {"fileExtension", "wav"}, {"durationSeconds", 93.5}}));
    // The bed is stored byte for byte, without re-encoding.
    EXPECT_EQ(test::readFile(library / (id + ".wav")), test::readFile(home / "bed.WAV"));
    EXPECT_EQ(index().size(), 1u);  // the image was not stored

    // Each path gets past a different check: a wrong extension, no extension at all (reported as
    // '.'), an accepted extension without an audio track, and an accepted extension on something
    // that is not a regular file.
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {(home / "song.ogg").string(), "audio_path must be mp3/m4a/aac/wav/aiff/caf, got '.ogg'"},
        {(home / "noext").string(), "audio_path must be mp3/m4a/aac/wav/aiff/caf, got '.'"},
        {(home / "silent.m4a").string(), "no audio track in silent.m4a"},
        {(home / "pipe.mp3").string(), "audio_path must name a regular file: " + (home / "pipe.mp3").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(refused("save_asset", {{"name", "X"}, {"audio_path", c.path}}), c.message);
    // Paths are files, never addresses the media library would fetch.
    for (const std::string& path : {(home / "missing.mp3").string(), std::string("http://127.0.0.1:9/bed.mp3")})
        EXPECT_EQ(refused("save_asset", {{"name", "X"}, {"audio_path", path}}), "No such file or directory") << path;
    // Still the one bed from the start, so none of the refused calls left a record.
    EXPECT_EQ(index().size(), 1u);
    // An audio row shows the duration where an image row shows its size and aspect ratio.
    EXPECT_EQ(ok("list_assets", json::object()), id + " \u2014 Bed [audio, 93.5 s] tags: music, calm");
}

TEST_F(AssetLibraryToolsE2E, SaveImagesAndListThem) {
    const std::string png = solidPng(1920, 1080, 10, 20, 30);
    const std::string jpeg = solidJpeg(40, 30);
    test::writeFile(home / "logo.PNG", png);
    test::writeFile(home / "photo.jpg", jpeg);

    // The three cases differ in how the picture arrives and in what ends up on disk. A PNG file is
    // kept byte for byte, a JPEG file is converted to PNG, and inline base64 JPEG data is kept as
    // it came.
    struct Case {
        json arguments;
        std::string size;
        std::function<void(const std::string& stored)> check;
    } cases[] = {
        {{{"name", "Logo"}, {"image_path", (home / "logo.PNG").string()}, {"source", "brand team"}, {"license", "own"}},
         "1920x1080", [&](const std::string& stored) { EXPECT_EQ(stored, png); }},
        {{{"name", "Photo"}, {"image_path", (home / "photo.jpg").string()}, {"tags", {"logos", "paper"}}}, "40x30",
         [&](const std::string& stored) {
             // The first eight bytes are the PNG signature, which proves the conversion. The width
             // check then shows that the stored file decodes to the same picture size.
             EXPECT_EQ(stored.substr(0, 8), "\x89PNG\r\n\x1a\n");
             EXPECT_EQ(decodeBytes(stored).pixels.width, 40);
         }},
        {{{"name", "Inline"}, {"image_base64", base64(jpeg)}, {"tags", {"mixed", 7}}}, "40x30",
         [&](const std::string& stored) { EXPECT_EQ(stored, jpeg); }},
    };
    // Filled in case order, so ids[0] is Logo, ids[1] Photo and ids[2] Inline in the rows below.
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        const std::string reply = ok("save_asset", c.arguments);
        const std::string id = idIn(reply);
        ids.push_back(id);
        EXPECT_EQ(reply, "Saved library asset '" + c.arguments["name"].get<std::string>() + "' (" + id + ", " + c.size +
                             "). Place it with add_asset_to_document.");
        // The item file is named with .png in each case, including the inline one whose bytes are
        // still JPEG.
        c.check(test::readFile(library / (id + ".png")));
    }
    // Photo and Inline come from the same JPEG, yet each save gets an id of its own.
    EXPECT_NE(ids[1], ids[2]);
    // The ratio is the size divided by its greatest common divisor: 1920x1080 by 120 is 16:9,
    // 40x30 by 10 is 4:3. Without tags the label stays with nothing after it. Inline's tag list
    // holds a number beside a string, and the row shows no tags.
    const std::string rows[] = {
        ids[0] + " \u2014 Logo 1920x1080 (16:9) tags:  \u00b7 source: brand team \u00b7 license: own",
        ids[1] + " \u2014 Photo 40x30 (4:3) tags: logos, paper",
        ids[2] + " \u2014 Inline 40x30 (4:3) tags: ",
    };
    EXPECT_EQ(ok("list_assets", json::object()), rows[0] + "\n" + rows[1] + "\n" + rows[2]);
    // The search ignores letter case and covers tags as well as names: "LOGO" finds Logo by its
    // name and Photo by its tag "logos".
    EXPECT_EQ(ok("list_assets", {{"query", "LOGO"}}), rows[0] + "\n" + rows[1]);
    EXPECT_EQ(ok("list_assets", {{"query", "zzz"}}),
              "No matching library assets. Add reusable logos/icons/textures with save_asset (or music via "
              "audio_path).");
    EXPECT_EQ(refused("save_asset", {{"name", "None"}}),
              "Provide image_path or image_base64 for a picture, or audio_path for a music bed");
    EXPECT_EQ(refused("save_asset", {{"image_base64", base64(jpeg)}}), "name is required");

    // An index the store cannot read is never replaced, and no item file is left behind.
    const std::string damaged = "[{\"id\": 1}]";
    // This is valid JSON, but the id is a number rather than a string, so the failure comes from
    // reading the record and not from parsing.
    test::writeFile(library / "index.json", damaged);
    // Counted after the damaged index is written, so the same count after the refused save means
    // that no new file stayed in the folder.
    const auto files = std::distance(fs::directory_iterator(library), fs::directory_iterator());
    EXPECT_THAT(refused("save_asset", {{"name", "Late"}, {"image_base64", base64(jpeg)}}), HasSubstr("can't be read"));
    EXPECT_EQ(test::readFile(library / "index.json"), damaged);
    EXPECT_EQ(std::distance(fs::directory_iterator(library), fs::directory_iterator()), files);
}

TEST_F(AssetLibraryToolsE2E, PlaceLibraryImagesIntoDocuments) {
    test::writeFile(home / "wide.png", solidPng(1920, 1080, 200, 40, 10));
    test::writeWav(home / "bed.wav", 8000);
    const std::string wide = idIn(ok("save_asset", {{"name", "Wide"}, {"image_path", (home / "wide.png").string()}}));
    const std::string bed = idIn(ok("save_asset", {{"name", "Bed"}, {"audio_path", (home / "bed.wav").string()}}));
    // A record whose file is not an image, and one written without a size.
    test::writeFile(library / "asset_TEXT0001.png", "not an image");
    test::writeFile(library / "asset_NOSIZE01.png", solidPng(30, 20, 0, 0, 255));
    // The records are added by hand to what the two saves wrote. The later calls have to find
    // them, so they depend on the index as it now stands on disk.
    json records = index();
    // The record claims a plausible 4x4 size, so only decoding the file can reveal that it is no
    // image.
    records.push_back({{"id", "asset_TEXT0001"}, {"name", "Text"}, {"tags", json::array()}, {"width", 4}, {"height", 4}});
    // With 0x0 in the record the size has to come from the file itself, which is why 30x20 is
    // expected for this asset below.
    records.push_back({{"id", "asset_NOSIZE01"}, {"name", "NoSize"}, {"tags", json::array()}, {"width", 0}, {"height", 0}});
    test::writeFile(library / "index.json", records.dump());

    writeDocument("doc", 1920, 1080);
    // Expected frames in canvas units. With max_width 400 the height is 400 * 1080 / 1920 = 225,
    // and the top edge is (1080 - 225) / 2 = 427.5, while x stays 0.
    struct Case {
        json arguments;
        double x, y, w, h;
    } cases[] = {
        {{{"asset_id", wide}}, 0, 0, 1920, 1080},
        {{{"asset_id", wide}, {"max_width", 400}}, 0, 427.5, 400, 225},
        {{{"asset_id", "asset_NOSIZE01"}}, 0, 0, 30, 20},
    };
    // The document is not rewritten between cases, so each call adds one layer to those already
    // there.
    std::size_t layers = 0;
    for (const auto& c : cases) {
        json args = c.arguments;
        args["document"] = "doc";
        const std::string reply = ok("add_asset_to_document", args);
        const ProjectBundleIO::Contents saved = readDocument("doc");
        ASSERT_EQ(saved.project.layers.size(), ++layers);
        const Layer& layer = saved.project.layers.back();
        EXPECT_EQ(reply, "Placed '" + layer.name + "' as layer " + layer.id);
        EXPECT_NEAR(layer.transform.x, c.x, 1e-9) << args.dump();
        EXPECT_NEAR(layer.transform.y, c.y, 1e-9) << args.dump();
        EXPECT_NEAR(layer.transform.width, c.w, 1e-9) << args.dump();
        EXPECT_NEAR(layer.transform.height, c.h, 1e-9) << args.dump();
        // std::get throws when the layer holds anything but an image, so this line also checks the
        // kind of layer.
        const std::string& assetId = std::get<ImageContent>(layer.content).assetId;
        EXPECT_EQ(saved.project.assets.back().id, assetId);
    }
    const ProjectBundleIO::Contents placed = readDocument("doc");
    // The first two cases placed the same library image, and each placement made a separate asset
    // in the document.
    EXPECT_NE(placed.project.assets[0].id, placed.project.assets[1].id);
    EXPECT_EQ(placed.assetPayloads.at(placed.project.assets[0].id), test::readFile(home / "wide.png"));

    // Taken after the successful placements. Each refusal below has to leave the manifest byte for
    // byte like this.
    const std::string manifest = test::readFile(bundle("doc") / "manifest.json");
    struct Refusal {
        std::string id;
        std::string message;
    } refusals[] = {
        // Ids are exact: the one in other letter case is offered.
        {"ASSET_" + wide.substr(6),
         "Unknown asset_id \"ASSET_" + wide.substr(6) + "\" \u2014 did you mean \"" + wide + "\""},
        {"asset_missing", "Unknown asset_id \"asset_missing\". Use list_assets."},
        {bed, "Asset " + bed +
                  " is an audio bed, not an image \u2014 use it as music in export_slideshow / export_animated_post / "
                  "render_video_template."},
        {"asset_TEXT0001", "Library asset asset_TEXT0001 is not a readable image"},
    };
    for (const auto& r : refusals) {
        // Only the start is compared, because a message may go on after the part that matters
        // here.
        EXPECT_THAT(refused("add_asset_to_document", {{"document", "doc"}, {"asset_id", r.id}}), StartsWith(r.message));
        EXPECT_EQ(test::readFile(bundle("doc") / "manifest.json"), manifest);
    }
    EXPECT_EQ(refused("add_asset_to_document", {{"document", "doc"}, {"asset_id", wide}, {"frame", {{"width", 0}}}}),
              "frame with positive width/height is required");
    EXPECT_EQ(test::readFile(bundle("doc") / "manifest.json"), manifest);
    EXPECT_THAT(refused("add_asset_to_document", {{"document", "nope"}, {"asset_id", wide}}),
                StartsWith("No document at nope. "));

    // The placed picture is drawn inside its frame.
    Reply preview = call("render_preview", {{"document", "doc"}, {"max_dimension", 1920}});
    ASSERT_FALSE(preview.isError) << preview.text;
    // The reply can mix kinds of content, so only items of type "image" are decoded, and the last
    // one is kept.
    std::string png;
    for (const json& item : preview.content)
        if (item.value("type", "") == "image") png = decodeBase64(item["data"].get<std::string>());
    const DecodedImage image = decodeBytes(png);
    ASSERT_EQ(image.pixels.width, 1920);
    // Only the full-canvas layer covers this point. The second picture ends at x = 400 and the
    // third at x = 30, so the colour has to be that of wide.png.
    const std::uint8_t* inside = image.pixels.at(960, 800);
    EXPECT_NEAR(inside[0], 200, 2);
    EXPECT_NEAR(inside[1], 40, 2);
    EXPECT_NEAR(inside[2], 10, 2);
}

} // namespace
} // namespace corvane
