// inpaint_video and enhance_video: a source video decoded frame by frame,
// each frame filled or enhanced, and written as a new MP4 that carries the
// source's own audio (its packets unchanged, or re-encoded to AAC when MP4
// players handle them poorly).
#include "base/McpToolError.hpp"
#include "base/ProgressReporter.hpp"
#include "base/SplitMix64.hpp"
#include "base/UserFolders.hpp"
#include "codecs/MediaInput.hpp"
#include "codecs/PngEncoder.hpp"
#include "imaging/InpaintEngine.hpp"
#include "imaging/MLEngine.hpp"
#include "imaging/TextRecognizer.hpp"
#include "imaging/TextRegionDetector.hpp"
#include "imaging/UpscaleEngine.hpp"
#include "imaging/VideoFrameFiller.hpp"
#include "imaging/VideoFrameSampler.hpp"
#include "imaging/VideoUpscaler.hpp"
#include "model/CorvaneError.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ImageLayerArguments.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/ToolSchema.hpp"
#include "tools/InpaintTools.hpp"
#include "codecs/FfmpegHandles.hpp"
#include "codecs/FfmpegLibrary.hpp"
#include "video/FramePipeline.hpp"
#include "video/VideoEncoder.hpp"
#include "video/VideoFilterGraph.hpp"
#include "video/VideoSource.hpp"

extern "C" {
#include <nlohmann/json.hpp>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The grain matcher starts from the same seed on every run, so the same
// video is filled with the same pixels.
constexpr std::uint64_t kGrainSeed = 0x5EED0F1D5EED0F1DULL;
// With the share below, 10 sampled frames mean that a text has to be read in 6 of them to count as
// fixed.
constexpr std::int64_t kAutoTextFrames = 10;
// Text counts as fixed when it is read in this share of the sampled frames.
constexpr double kAutoTextShare = 0.6;

// Built on the first call and kept until the process ends, so only a run with auto_text pays for
// it and later runs use the same one.
TextRecognizer& recognizer() {
    static TextRecognizer engine;
    return engine;
}

// Rounds to one decimal, so 29.97 reads as 30.0. The buffer size is passed on, so an extreme value
// is cut short and does not overrun it.
std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Any regular file on disk, a leading "~" expanded.
fs::path videoPathArgument(const Json& arguments) {
    const std::string text = requireString(arguments, "video_path");
    const fs::path path = expandTilde(text);
    // With an error code the test gives false for a path that is missing or cannot be looked up,
    // so the caller gets the message below and not a filesystem exception.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw McpToolError("video_path " + text + " is not a file");
    return path;
}

// The handlers call this outside their own try blocks, so the conversion to a tool error has to
// happen here.
VideoProbe probed(const fs::path& path) {
    try {
        return probeVideo(path);
    } catch (const VideoError& e) {
        throw McpToolError(e.what());
    }
}

// The output, workspace-relative, ".mp4" appended when it has another
// ending; by default "<video name><suffix>.mp4". Never the source itself.
fs::path outputPath(const McpDocumentStore& store, const Json& arguments, const fs::path& source, const std::string& suffix) {
    // For a source clip.mov and the suffix _inpainted the default is clip_inpainted, and the next
    // line makes it clip_inpainted.mp4. The ending is added, not swapped: out.mov becomes
    // out.mov.mp4.
    std::string output = ToolArguments(arguments).nonEmptyText("output").value_or(source.stem().string() + suffix);
    if (fs::path(output).extension() != ".mp4") output += ".mp4";
    const fs::path resolved = store.resolveOutputFile(output);
    std::error_code ec;
    // Compares the files on disk, not the spelling of the paths, so a link to the source is caught
    // too. If the output does not exist yet the test gives false and the path is accepted. Without
    // this check the encoder would write over the file still being decoded.
    if (fs::equivalent(resolved, source, ec)) throw McpToolError("output " + output + " is the source video itself");
    return resolved;
}

// The size is passed in because it can differ from the probed one: it is made even and may be
// upscaled. The rate stays a fraction, so one such as 30000/1001 is kept exactly and the picture
// does not drift from the sound.
VideoSettings settingsFor(const VideoProbe& probe, int width, int height, const fs::path& source) {
    VideoSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = probe.fpsNumerator;
    settings.fpsDenominator = probe.fpsDenominator;
    settings.codec = probe.codec;
    // This is an estimate; the real number of frames is known only once decoding has ended.
    settings.totalFrames = probe.frameEstimate;
    // Set only when the source has sound; otherwise the encoder is given no file to take audio
    // from.
    if (probe.audio) settings.audioFrom = source;
    return settings;
}

// Frame count and audio outcome come from the finished encode, rate and codec from the probe,
// which the encoder settings copy. An empty audioConvertedFrom together with audio means that the
// packets were copied; a name there adds the note about re-encoding.
std::string summaryLine(const fs::path& output, const VideoSummary& summary, int width, int height, const VideoProbe& probe) {
    return "Wrote " + output.string() + "\n" + std::to_string(summary.frames) + " frames processed, " +
           std::to_string(width) + "x" + std::to_string(height) + " at " + oneDecimal(probe.fps()) + " fps, " +
           (probe.codec == VideoCodec::hevc ? "HEVC" : "H.264") + ", " +
           (!summary.audio                        ? "no audio in the source"
            : summary.audioConvertedFrom.empty() ? "source audio copied"
                                                 : "source audio re-encoded to AAC") +
           (summary.audioConvertedFrom.empty()
                ? std::string()
                : "\nNOTE: the source's " + summary.audioConvertedFrom +
                      " sound was re-encoded to AAC: many phones and browsers play " + summary.audioConvertedFrom +
                      " in an MP4 silent or not at all");
}

// Uses the steady clock, so a change of the system time during a long run does not distort the
// result.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Bitmap lanczosResize(const Bitmap& input, int width, int height) {
    requireVideoLibraries("Scaling video frames");
    // The scaler is set up for each call and released by its handle on every way out.
    // sws_getContext gives null when it cannot make the conversion, hence the test that follows.
    const ScalerHandle scaler(sws_getContext(input.width, input.height, AV_PIX_FMT_RGBA, width, height,
                                             AV_PIX_FMT_RGBA, SWS_LANCZOS, nullptr, nullptr, nullptr));
    if (!scaler) throw VideoError("could not set up the Lanczos reduction");
    Bitmap out(width, height);
    const std::uint8_t* source[1] = {input.pixels.data()};
    // Rows are packed without gaps at four bytes a pixel, so a 1920 pixel wide frame has a stride
    // of 7680 bytes. RGBA is a single plane, which is why both arrays have one entry.
    const int sourceStride[1] = {input.width * 4};
    scaleIntoBitmap(scaler.get(), source, sourceStride, input.height, out);
    return out;
}

// A filter chain as a pipeline stage: a temporal filter holds frames back
// and gives them at the end.
FramePipeline::Stage filterStage(VideoFilterGraph& graph) {
    // Both functions hold the graph by reference, so it must stay alive and in place until the
    // pipeline run has ended. One pushed frame may give none, one or several frames back.
    return {[&graph](Bitmap frame, const FramePipeline::Emit& emit) {
                for (Bitmap& out : graph.push(frame)) emit(std::move(out));
            },
            [&graph](const FramePipeline::Emit& emit) {
                // Gives out what the graph still holds after the last frame; without this step the
                // end of the clip could be lost.
                for (Bitmap& out : graph.flush()) emit(std::move(out));
            }};
}

// Goes to standard error, away from standard output, and is flushed line by line so that progress
// is visible during a long run.
void enhancerLog(const std::string& line) { std::cerr << "[VideoEnhancer] " << line << std::endl; }

} // namespace

// Settles the regions, builds the mask and checks it first, then either returns one filled frame
// as a preview or runs the whole video. The output path is looked at only for the full run, so a
// preview writes nothing.
static ContentList handleInpaintVideo(ToolContext& context, const Json& arguments) {
    const auto started = std::chrono::steady_clock::now();
    const fs::path source = videoPathArgument(arguments);
    const VideoProbe probe = probed(source);
    // Clears the lowest bit, so 1921 becomes 1920 and 1080 stays. The 4:2:0 frames that the
    // encoder stores halve the colour planes on both sides and need even sizes.
    const int width = probe.width & ~1, height = probe.height & ~1;

    const ToolArguments args(arguments);
    const std::vector<PixelBox> regions = parseRegions(args.find("regions"));
    const bool autoText = args.flag("auto_text", false);
    const std::optional<std::string> filter = args.text("text_contains");
    // A filter without text detection would have no effect, so it is refused and not silently
    // ignored.
    if (!autoText && args.has("text_contains"))
        throw McpToolError("text_contains only applies with auto_text: true");

    std::vector<Rect> rects;
    // Given regions go in first and detected text is added behind them; from here on both are
    // treated alike.
    for (const PixelBox& r : regions) rects.push_back(Rect::fromXYWH(r.x, r.y, r.width, r.height));
    std::vector<std::string> texts;
    if (autoText) {
        try {
            VideoFrameSampler sampler(source);
            TextRegionDetector::StaticText found =
                TextRegionDetector::detectStaticText(sampler, recognizer(), kAutoTextFrames, filter, kAutoTextShare);
            rects.insert(rects.end(), found.rects.begin(), found.rects.end());
            texts = found.texts;
        } catch (const std::exception& failure) {
            throw McpToolError("inpaint_video failed: text detection: " + std::string(failure.what()));
        }
    }
    // An empty list would give a run that changes nothing. The message depends on whether
    // detection was tried and found nothing or no area was asked for at all.
    if (rects.empty()) {
        if (autoText)
            throw McpToolError("auto_text found no fixed text" + (filter ? " containing \"" + *filter + "\"" : std::string()) +
                               " and no regions were given — nothing was written");
        throw McpToolError("nothing to remove: pass regions ([{x,y,width,height}] in video frame pixels, top-left "
                           "origin) and/or auto_text: true");
    }
    const std::int64_t padding = inpaint::clampedPadding(args.number("padding"));
    // The mask has the even size, not the probed one, and must match the frames that the filler is
    // given.
    const InpaintMask mask = InpaintMask::fromRects(width, height, rects, padding);
    // Rectangles that lie wholly outside the frame leave no hole, which usually means wrong units
    // or origin, so the message names both.
    if (!mask.hasHole())
        throw McpToolError("all regions fall outside the " + std::to_string(width) + "x" + std::to_string(height) +
                           " px video frame — regions are VIDEO FRAME PIXELS with a TOP-LEFT origin");
    const std::int64_t holes = std::count(mask.hole.begin(), mask.hole.end(), std::uint8_t{1});
    // The cast to double keeps this from being an integer division. For 1920x1080, 1036800 marked
    // pixels are exactly 0.5 and still pass. Overlapping regions count once, because pixels of the
    // mask are counted and not rectangle areas.
    const double coverage = static_cast<double>(holes) / (static_cast<double>(width) * height);
    if (coverage > 0.5)
        throw McpToolError("regions cover " + std::to_string(static_cast<int>(coverage * 100)) +
                           "% of the frame — content-aware fill needs most of the picture intact to copy from (limit 50%)");

    std::string regionText = "Regions used: " + std::to_string(rects.size()) + " (padding " + std::to_string(padding) + " px):";
    // Lists the rectangles before padding, which is named separately, so a caller can pass them
    // back as regions and get the same mask.
    for (const Rect& r : rects) {
        auto whole = [](double v) { return std::to_string(std::lround(v)); };
        regionText += " [" + whole(r.minX) + "," + whole(r.minY) + "," + whole(r.maxX - r.minX) + "," +
                      whole(r.maxY - r.minY) + "]";
    }
    if (!texts.empty()) {
        regionText += "\nauto_text found:";
        for (std::size_t i = 0; i < texts.size(); ++i) regionText += (i ? ", \"" : " \"") + texts[i] + "\"";
    }

    // The preview uses the same mask and seed as the full run, so it shows the fill that these
    // arguments lead to.
    if (args.flag("preview", false)) {
        std::optional<Bitmap> frame;
        try {
            // The middle of the clip shows the overlay as the viewer sees it.
            if (probe.duration > 0) {
                VideoFrameSampler sampler(source);
                frame = sampler.frameAt(probe.duration / 2, 1.0);
                // A sampled frame smaller than the mask on either side cannot be filled with it
                // and is dropped, which leads to the reader below.
                if (frame && (frame->width < width || frame->height < height)) frame.reset();
            }
            // Falls back to the first frame when the duration is unknown or the sampler gave
            // nothing usable.
            if (!frame) frame = VideoFrameReader(source, probe).next();
            if (!frame) throw VideoError(source.filename().string() + " holds no frame that decodes");
            // An odd-sized source has one column or row more than the mask. Copying from the top
            // left corner drops it on the right or at the bottom, so region coordinates stay
            // valid.
            if (frame->width != width || frame->height != height) {
                Bitmap cut(width, height);
                for (int y = 0; y < height; ++y)
                    std::copy_n(frame->row(y), static_cast<std::size_t>(width) * 4, cut.row(y));
                frame = std::move(cut);
            }
            VideoFrameFiller filler(mask, kGrainSeed);
            filler.fill(*frame);
            const auto png = encodePng(*frame, AlphaMode::premultiplied, 6);
            if (!png) throw VideoError("the preview frame could not be encoded");
            return {imageItem(std::string_view(reinterpret_cast<const char*>(png->data()), png->size())),
                    textItem("Preview of one filled frame (" + std::to_string(width) + "x" + std::to_string(height) +
                             "); nothing was written.\n" + regionText)};
        } catch (const McpToolError&) {
            // Passed on as it is, so that the general clause below does not put a second prefix
            // before its message.
            throw;
        } catch (const std::exception& failure) {
            throw McpToolError("inpaint_video failed: " + std::string(failure.what()));
        }
    }

    // Resolved only now, after the mask has passed its checks and the preview has had its chance
    // to return.
    const fs::path output = outputPath(context.store(), arguments, source, "_inpainted");
    ProgressReporter progress = context.progress("inpaint_video");
    VideoSummary summary;
    // Declared outside the try block, as the summary is, because the filler that counts these
    // frames is gone when the reply is built.
    std::int64_t reused = 0;
    try {
        // Reader, encoder and filler are used by reference from the pipeline's threads, so they
        // are declared before the run and outlive it.
        VideoFrameReader reader(source, probe);
        VideoEncoder encoder(output, settingsFor(probe, width, height, source));
        VideoFrameFiller filler(mask, kGrainSeed);
        // Decoding, the fill and encoding each run on a thread of their own.
        std::int64_t done = 0;
        // The reader gives an empty optional at the end of the clip, which ends the run.
        FramePipeline::run([&] { return reader.next(); },
                           {{[&](Bitmap frame, const FramePipeline::Emit& emit) {
                                 // The filler carries its previous fill from frame to frame to
                                 // reuse it on still pictures, so one filler serves the whole clip
                                 // in a single stage. It holds no frame back, so the stage has no
                                 // function for the end.
                                 filler.fill(frame);
                                 emit(std::move(frame));
                             },
                             nullptr}},
                           [&](Bitmap frame) {
                               encoder.addFrame(frame);
                               // The count stops one short of the estimate, so a clip longer than
                               // estimated does not look complete too early: with an estimate of
                               // 300, frame 305 is reported as 299. Completion is reported by
                               // finish after the file is done.
                               progress.report(std::min(++done, probe.frameEstimate - 1), probe.frameEstimate);
                           });
        // A source can pass the probe and still give no picture; this is reported as an error
        // before the encoder is asked to finish.
        if (done == 0) throw VideoError(source.filename().string() + " holds no frame that decodes");
        summary = encoder.finish();
        reused = filler.reusedFrames();
    } catch (const CorvaneError& failure) {
        // This clause comes before the general one so that the text is taken from message().
        throw McpToolError("inpaint_video failed: " + failure.message());
    } catch (const std::exception& failure) {
        throw McpToolError("inpaint_video failed: " + std::string(failure.what()));
    }
    progress.finish();
    // Reads the raw argument again, since the variable padding already holds the clamped value and
    // could not show that it was changed.
    const auto paddingNote = clampNote("padding", args.number("padding"), 0, 64);
    return textContent(summaryLine(output, summary, width, height, probe) + "\n" + regionText + "\n" +
                       std::to_string(reused) + " still frame(s) reused the previous fill\nTook " +
                       oneDecimal(secondsSince(started)) + " s" + (paddingNote ? "\n" + *paddingNote : std::string()));
}

// Checks the arguments, loads the network when upscaling is asked for, then builds a chain of
// stages: denoise at the source size, enlarge, sharpen at the output size. Steps that are switched
// off add no stage.
static ContentList handleEnhanceVideo(ToolContext& context, const Json& arguments) {
    const auto started = std::chrono::steady_clock::now();
    const fs::path source = videoPathArgument(arguments);
    const ToolArguments args(arguments);
    auto unit = [&](const char* key, double fallback) {
        const double value = args.number(key, fallback);
        // Written as a negated range test so that NaN, for which each comparison is false, is
        // refused too.
        if (!(value >= 0 && value <= 1)) throw McpToolError(std::string(key) + " must be between 0 and 1");
        return value;
    };
    const double denoise = unit("denoise", 0.5);
    const double sharpen = unit("sharpen", 0.0);
    const double scale = args.number("upscale", 1.0);
    // The three scales have exact double values, so comparing with equality is reliable here and
    // in the reply below.
    if (scale != 1.0 && scale != 1.5 && scale != 2.0) throw McpToolError("upscale must be 1, 1.5 or 2");

    const VideoProbe probe = probed(source);
    const int width = probe.width & ~1, height = probe.height & ~1;
    // Rounds first and then makes the side even: 1278x718 at 1.5 gives 1917x1077 and so 1916x1076.
    const int outWidth = static_cast<int>(std::lround(width * scale)) & ~1;
    const int outHeight = static_cast<int>(std::lround(height * scale)) & ~1;
    if (outWidth > VideoLimits{}.maxSide || outHeight > VideoLimits{}.maxSide)
        throw McpToolError("upscale " + oneDecimal(scale) + " would make " + std::to_string(outWidth) + "x" +
                           std::to_string(outHeight) + " px — over the " + std::to_string(VideoLimits{}.maxSide) +
                           " px a side limit");

    // The engine is declared before the upscaler built on it, so it is destroyed after it. Both
    // stay empty at 1x, and an empty upscaler is what marks that case in the rest of the function.
    std::optional<MLEngine> mlEngine;
    std::optional<VideoUpscaler> upscaler;
    if (scale > 1) {
        mlEngine.emplace();
        try {
            // The factor is 2 even for a 1.5x output, because the network enlarges twice and the
            // result is reduced afterwards. Checking before the network is loaded makes a frame
            // that is too large fail early.
            UpscaleEngine::checkSize(width, height, 2, UpscaleEngine(*mlEngine).memoryBudget());
            // Loaded once here; every frame then runs on the same network.
            upscaler.emplace(*mlEngine, width, height);
        } catch (const CorvaneError& failure) {
            throw McpToolError("enhance_video failed: " + failure.message());
        }
        enhancerLog("super-resolution network " + upscaler->networkName() + " loaded for " + std::to_string(width) +
                    "x" + std::to_string(height) + " -> " + std::to_string(outWidth) + "x" + std::to_string(outHeight) +
                    ", " + std::to_string(upscaler->bandCount()) + " band(s) a frame, " +
                    std::to_string(upscaler->batchFrames()) + " frame(s) a batch");
    }

    const fs::path output = outputPath(context.store(), arguments, source, "_enhanced");
    ProgressReporter progress = context.progress("enhance_video");
    VideoSummary summary;
    try {
        // Decoding, each filter, the network and encoding run on threads of
        // their own, a few frames apart.
        std::vector<FramePipeline::Stage> stages;
        // The filters work on planar YUV. The chain that runs last, at the
        // output's size, is given 4:2:0 frames, as the encoder stores them:
        // half the work, and nothing of the picture that the file keeps is
        // lost. At 1x denoise and sharpen are one chain.
        const std::string denoiseChain = denoiseFilter(denoise), sharpenChain = sharpenFilter(sharpen);
        // An empty chain means that the step is left out, here and in the choices below.
        if (!denoiseChain.empty()) enhancerLog("denoise: " + denoiseChain);
        if (!sharpenChain.empty()) enhancerLog("sharpen: " + sharpenChain);
        // Joins the non-empty parts behind the pixel format in the order given, so denoising comes
        // before sharpening. With an empty first part and a second part X the result is
        // format=yuv420p,X without a stray comma.
        auto last = [](const std::string& a, const std::string& b) {
            std::string chain = "format=yuv420p";
            for (const std::string* part : {&a, &b})
                if (!part->empty()) chain += "," + *part;
            return chain;
        };
        // Declared outside the branches that fill them, because the stages refer to these graphs
        // until the run is over.
        std::optional<VideoFilterGraph> denoiser, sharpener;
        // When upscaling, noise is removed before the network sees the frame, so it is not
        // enlarged with the picture, and the filter has fewer pixels to work on. At 1x denoising
        // belongs to the final chain.
        if (upscaler && !denoiseChain.empty()) {
            denoiser.emplace(denoiseChain, width, height, probe.fpsNumerator, probe.fpsDenominator);
            stages.push_back(filterStage(*denoiser));
        }
        // Small frames reach the network a few at a time, as one batch.
        std::vector<Bitmap> waiting;
        // Sends the waiting frames through the network together and passes the results on in
        // order. The list is emptied afterwards so that no frame is sent twice.
        auto enlarge = [&](const FramePipeline::Emit& emit) {
            for (Bitmap& enlarged : upscaler->upscale(waiting)) {
                // At 2x the network's result already has the output size and passes unchanged. At
                // 1.5x a 1920x1080 frame comes back as 3840x2160 and is reduced to 2880x1620.
                if (enlarged.width != outWidth || enlarged.height != outHeight)
                    enlarged = lanczosResize(enlarged, outWidth, outHeight);
                emit(std::move(enlarged));
            }
            waiting.clear();
        };
        if (upscaler)
            stages.push_back({[&](Bitmap frame, const FramePipeline::Emit& emit) {
                                  waiting.push_back(std::move(frame));
                                  // With a batch size of 1 each frame is enlarged as soon as it
                                  // arrives.
                                  if (waiting.size() >= upscaler->batchFrames()) enlarge(emit);
                              },
                              [&](const FramePipeline::Emit& emit) {
                                  // Handles the last, partly filled batch: with 10 frames and
                                  // batches of 4, two are still waiting here and would otherwise
                                  // be missing from the end of the video.
                                  if (!waiting.empty()) enlarge(emit);
                              }});
        // With an upscaler only sharpening can be left, since denoising already has its own stage.
        // Without one, both share a chain. If nothing is left the text is empty and no filter is
        // built, which also spares the frames a conversion to YUV and back.
        const std::string finalChain = upscaler ? (sharpenChain.empty() ? "" : last("", sharpenChain))
                                                : (denoiseChain.empty() && sharpenChain.empty() ? "" : last(denoiseChain, sharpenChain));
        if (!finalChain.empty()) {
            // Built for the output size, because frames have been enlarged by the time they get
            // here. At 1x this equals the even source size.
            sharpener.emplace(finalChain, outWidth, outHeight, probe.fpsNumerator, probe.fpsDenominator);
            stages.push_back(filterStage(*sharpener));
        }
        VideoFrameReader reader(source, probe);
        // Takes the output size, while the reader above still delivers frames of the source.
        VideoEncoder encoder(output, settingsFor(probe, outWidth, outHeight, source));
        std::int64_t done = 0;
        // With no stages at all, at 1x with both filters off, frames go straight from the reader
        // to the encoder and the video is just encoded again.
        FramePipeline::run([&] { return reader.next(); }, stages, [&](Bitmap frame) {
            encoder.addFrame(frame);
            progress.report(std::min(++done, probe.frameEstimate - 1), probe.frameEstimate);
        });
        if (done == 0) throw VideoError(source.filename().string() + " holds no frame that decodes");
        summary = encoder.finish();
    } catch (const CorvaneError& failure) {
        throw McpToolError("enhance_video failed: " + failure.message());
    } catch (const std::exception& failure) {
        throw McpToolError("enhance_video failed: " + std::string(failure.what()));
    }
    progress.finish();
    // Measured once, so the log line and the reply give the same time, which includes loading the
    // network.
    const double took = secondsSince(started);
    enhancerLog("wrote " + std::to_string(summary.frames) + " frames in " + oneDecimal(took) + " s");
    return textContent(summaryLine(output, summary, outWidth, outHeight, probe) + "\nDenoise " + oneDecimal(denoise) +
                       ", upscale " + oneDecimal(scale) + "x, sharpen " + oneDecimal(sharpen) +
                       (upscaler ? "\nSuper-resolution network: " + upscaler->networkName() +
                                       " (2x, each frame at its own size" + (scale == 1.5 ? ", then Lanczos to 1.5x" : "") + ")"
                                 : std::string()) +
                       "\nTook " + oneDecimal(took) + " s");
}

namespace catalog {

namespace {

// Used by both entries, so that the argument they share is described in the same words.
constexpr const char* kVideoPath = "source video file (mov/mp4), readable anywhere";

} // namespace

// The tool entries declare their own `document` and `layer_id` rather than the
// shared fragments: the fragments belong to the entries before the last
// three, and the counts that clients and tests rely on are taken over those.
//
// The entries of inpaint_video and enhance_video.
std::vector<ToolDefinition> videoRestorationToolDefinitions() {
    std::vector<ToolDefinition> tools;

    // Only video_path is required by the schema. That regions or auto_text must be given as well
    // is checked by the handler, with a message of its own. The false defaults of auto_text and
    // preview repeat the handler's fallbacks and have to change with them.
    tools.push_back(toolDefinition(handleInpaintVideo,
        "inpaint_video",
        "Remove a fixed-position element (watermark, logo, burnt-in caption) from every frame of a video with "
        "content-aware fill and write a new MP4 with the source's audio. Pass regions (VIDEO FRAME PIXELS, TOP-LEFT "
        "origin, y down) and/or auto_text: true to find text that stays in place across the clip. Pass preview: true "
        "to get one filled frame back as an image instead of the whole video — check the fill before the long render. "
        "Output is workspace-relative.",
        {
            {"video_path", stringProp(kVideoPath)},
            {"regions", pixelRegionList("[{x, y, width, height}, …] to remove from every frame, in VIDEO FRAME PIXELS, "
                                   "top-left origin, y down")},
            {"padding", withDefault(numberProp(kRegionPaddingText), 6)},
            {"auto_text", withDefault(booleanProp("also find text that stays in the same place through most of the clip "
                                      "(sampled over 10 frames) and remove it; default false"), false)},
            {"text_contains", stringProp("with auto_text: only text regions whose text contains this "
                                         "(case-insensitive)")},
            {"preview", withDefault(booleanProp("return one filled frame as a PNG image instead of writing the video; default "
                                    "false"), false)},
            {"output", stringProp("workspace-relative output path (.mp4 appended if missing); default <video "
                                  "name>_inpainted.mp4")},
        },
        {"video_path"}));

    // The ranges, defaults and allowed scales repeat what the handler checks: denoise 0.5, sharpen
    // 0 and upscale 1 when left out. Change both places together, or clients are told something
    // the handler does not do.
    tools.push_back(toolDefinition(handleEnhanceVideo,
        "enhance_video",
        "Restore a video: denoise every frame, optionally upscale it (super-resolution, 1.5x or 2x) and sharpen it, "
        "then write a new MP4 with the source's audio. Output is workspace-relative; expect a while on long clips.",
        {
            {"video_path", stringProp(kVideoPath)},
            {"denoise", withDefault(withRange(numberProp("denoise strength 0–1, default 0.5"), 0, 1), 0.5)},
            {"upscale", withDefault(withEnum(numberProp("output scale, default 1 (no upscale)"), Schema::array({1, 1.5, 2})), 1)},
            {"sharpen", withDefault(withRange(numberProp("sharpening 0–1, default 0 (off)"), 0, 1), 0)},
            {"output", stringProp("workspace-relative output path (.mp4 appended if missing); default <video "
                                  "name>_enhanced.mp4")},
        },
        {"video_path"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
