#pragma once
// The store-listing screenshot families: an iPhone, an iPad, a Play phone and
// a light and a dark Mac family (hero, three features, call to action each),
// then the Play feature graphic. Every frame and font size is a rule over the
// canvas size, so one builder serves several canvases. The device and window
// mock-ups keep their own colours under any palette.
#include "model/Canvas.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/Template.hpp"

#include <string>
#include <vector>

namespace corvane::TemplateLibrary {

// A device with the canvas's aspect ratio between `top` and `bottom` (parts of
// the canvas height), centred: "Panel", "Device Bezel", "Screenshot", then for
// a tall phone "Dynamic Island" and "Camera", for a phone up to 0.65 wide per
// unit of height only "Camera", for a tablet nothing more.
std::vector<Layer> deviceMockupLayers(double top, double bottom, double width, double height);

// A desktop window in the frame (x, y, w, h): six soft shadows, the body named
// `bodyName` (its top band is the title bar), "Window Body", the image slot
// `screenshotName`, and the "Close", "Minimise" and "Zoom" dots; 12 layers.
std::vector<Layer> windowChromeLayers(const std::string& bodyName, const std::string& screenshotName, bool dark,
                                      double x, double y, double w, double h);

// The five members of a phone or tablet family, hero first.
std::vector<Template> asoDeviceFamily(const std::string& deviceKey, const std::string& familyId,
                                      const CanvasSpec& canvas);
// The five members of a Mac family in the light or dark scheme.
std::vector<Template> asoMacFamily(const std::string& deviceKey, const std::string& familyId,
                                   const CanvasSpec& canvas, bool dark);
Template playFeatureGraphic();

// The 26 templates: five families of five, then the feature graphic.
const std::vector<Template>& asoFamilies();
std::vector<Template> buildAsoFamilies();

} // namespace corvane::TemplateLibrary

namespace corvane {

// One shared row table for every id of `members`, uncached.
PaletteRoleRows buildAsoPaletteRoles(const std::vector<Template>& members);

} // namespace corvane
