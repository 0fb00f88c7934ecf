#pragma once

// A seam for tests of the transcoder: Codec::getCodec asks this function first and opens what it
// answers; null answers (and no function) leave the codec table in charge.

namespace Zor
{
class AudioFormat;
class Codec;
} // namespace Zor

namespace Zor::CodecSupport
{

using CodecFactoryFn = Codec* (*)(const AudioFormat& In_Format, bool In_bEncoder);

// Installs the function (null: none).
void setCodecFactoryOverride(CodecFactoryFn In_Fn);

} // namespace Zor::CodecSupport
