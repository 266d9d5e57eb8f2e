#pragma once
// The main window's audio-source menu: the recording sources as items
// behind the menu's marker (the mixer's source lines before Vista, the
// system playback and the wave-in devices from Vista on), the command that
// opens the audio-source window, and the description of the current source
// for the status panel.
//
// The main form owns one and gives it, at construction, itself as the
// owner of the built items and the opener of the audio-source window, its
// menu MpAudioSource, the program's mixer component and how the status
// panel shows the source again. UI thread.

#include <functional>
#include <string>

namespace plat {
class TForm;
class TMenuItem;
class TObject;
}
class TTavoMixer;

// The marker of the audio-source menu's first built item.
inline constexpr int kAudioSourceMenuMarkerTag = 6215178;

class AudioSourceMenu {
public:
    // `mixer` may be null: the menu then keeps its fixed items alone.
    AudioSourceMenu(plat::TForm& form, plat::TMenuItem& menu, TTavoMixer* mixer, std::function<void()> showAudioDisplay);
    AudioSourceMenu(const AudioSourceMenu&) = delete;
    AudioSourceMenu& operator=(const AudioSourceMenu&) = delete;

    // Binds the mixer to WaveInDeviceId and builds the menu anew.
    void RebuildAudioSourceMenu();
    void FillAudioSourceMenu(plat::TMenuItem* menu);
    // The menu opens.
    void MpAudioSourceClick();
    // A built item was chosen.
    void OnAudioSourceItemClick(plat::TObject* Sender);
    // Opens the audio-source window (only while idle).
    void MpSetAudioSrcClick();
    // The mixer reported a change.
    void OnMixerChange();
    // The current recording source, short and long.
    void DescribeAudioSource(std::string& shortText, std::string& longText) const;

private:
    plat::TForm& m_form;
    plat::TMenuItem& m_menu;
    TTavoMixer* m_mixer;
    std::function<void()> m_showAudioDisplay;
    // The mixer's recording destination the items stand for; -1 for none.
    int m_recordingDestination = -1;
};
