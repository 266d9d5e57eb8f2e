#pragma once
// The libavcodec encoders' own options (their private class) as our
// compressors' settings windows offer them. Options the program sets itself,
// or that would hold frames back (look-ahead, B-frames, frame skipping),
// write files, or take free-form parameter lists are not offered.
#include "platform/vfw/CodecState.h"
#include "platform/vfw/VideoCodecs.h"

#include <string>
#include <vector>

namespace plat::av {

// The offered options of encoder `encoder` (libavcodec's name), with the
// values of `current` or the encoder's defaults.
std::vector<CodecOption> OfferedOptions(const char* encoder, const CodecPrivateOptions& current);

// Whether `name` is offered and the encoder's option table takes `value`;
// `normal` gets the value as the encoder writes it back and `isDefault`
// whether that is its default.
[[nodiscard]] bool CheckOptionValue(const char* encoder, const std::string& name, const std::string& value, std::string& normal,
                      bool& isDefault);

// The about box's facts of an encoder.
void DescribeEncoder(const char* encoder, CodecAboutInfo& out);

} // namespace plat::av
