/*
 * Sets up the sound of an encoder capture and reports a start that failed. PrepareEncoderSound and
 * EncoderSoundFormat choose the format by the same rule, the recording before the click, so a
 * change to one must be made in the other too.
 */
#include "capture/EncoderCaptureStart.h"

#include "capture/CaptureAudioInput.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/Settings.h"

void PrepareEncoderSound(TCapTypeRootClass& capture)
{
    if (AudioRec)
        capture.AudioPath = std::make_unique<TCaptureAudioInput>();
    capture.SetupAudioCapture();
    capture.PrepareClickSound();
    if (capture.AudioRecording)
        capture.SetAudioFormat(capture.RecFormatFields());
    else if (capture.Click.ClickReady)
        capture.SetAudioFormat(capture.Click.ClickFormat);
}

plat::riff::WaveFormatEx EncoderSoundFormat(const TCapTypeRootClass& capture)
{
    return capture.AudioRecording ? capture.RecFormatFields() : capture.Click.ClickFormat;
}

void ReportStartFailure(TCapTypeRootClass& capture, const std::string& reason)
{
    const std::string text = LangStr("QX_Update_27", "NeedCheckingConfig");
    ShowInfoBox(reason.empty() ? text : text + "\r\n\r\n" + reason);
    // With an empty reason StartError gets the general text alone.
    capture.StartError = reason.empty() ? text : reason;
    capture.StartErrorShown = true; // the window shows it no second time
}

