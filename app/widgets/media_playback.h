#pragma once
// Players for videos and sound. Qt Multimedia is held by a module of its own that is loaded with the
// first player, so a start that shows no media never maps it (nor the sound server and codec libraries
// it brings).

#include "velmora/services/media_playback.h"

#include <memory>

class QWidget;

namespace vl {

using MediaPlayback = services::MediaPlayback;

// Null when the media module cannot be loaded (reported once).
std::unique_ptr<MediaPlayback> createMediaPlayback(QWidget* videoParent, bool withVideo);

} // namespace vl
