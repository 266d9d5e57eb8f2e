#pragma once
// A private sound server for the audio tests: beside the helper's null
// output "zq_null", two null outputs "zq_a" ("Zq Sink A") and "zq_b"
// ("Zq Sink B", the default output) and a virtual input "zq_mic" ("Zq
// Virtual Mic", the default input) that hears what zq_a plays. The real
// wave and mixer backends are installed while it lives.
#include "platform/Platform.h"
#include "platform/messages/Clock.h"
#include "platform/mixer/Mixer.h"
#include "platform/wave/Wave.h"
#include "support/PulseServer.h"
#include "support/TestSupport.h"

#include <memory>
#include <regex>
#include <string>

namespace audiotest {

class PulseRig {
public:
    bool Start()
    {
        if (!testsupport::HaveProgram("pactl")) {
            m_why = "pactl is not installed";
            return false;
        }
        if (!m_server.Start()) {
            m_why = "no sound server for this test: " + m_server.Why();
            return false;
        }
        const std::vector<std::vector<std::string>> steps = {
            {"pactl", "load-module", "module-null-sink", "sink_name=zq_a", "norewinds=1",
             "sink_properties=\"device.description='Zq Sink A'\""},
            {"pactl", "load-module", "module-null-sink", "sink_name=zq_b", "norewinds=1",
             "sink_properties=\"device.description='Zq Sink B'\""},
            {"pactl", "load-module", "module-virtual-source", "source_name=zq_mic", "master=zq_a.monitor",
             "source_properties=\"device.description='Zq Virtual Mic'\""},
            {"pactl", "set-default-sink", "zq_b"},
            {"pactl", "set-default-source", "zq_mic"},
        };
        for (const auto& step : steps) {
            const auto r = testsupport::RunProgram(step);
            if (r.exitCode != 0) {
                m_why = "could not set up the sound server (" + step[2] + "): " + r.err;
                return false;
            }
        }
        wave = plat::CreatePulseWave();
        mixer = plat::CreatePulseMixer();
        m_scope = std::make_unique<plat::ScopedPlatform>(
            plat::Platform{.clock = &m_clock, .wave = wave.get(), .mixer = mixer.get()});
        return true;
    }
    ~PulseRig()
    {
        m_scope.reset();
        mixer.reset();
        wave.reset();
    }
    const std::string& Why() const { return m_why; }

    // The first channel's volume in percent, as pactl reports it; -1 when unreadable.
    static int SourceVolumePercent(const std::string& source)
    {
        const auto r = testsupport::RunProgram({"pactl", "get-source-volume", source});
        std::smatch m;
        static const std::regex percent(R"((\d+)%)");
        return std::regex_search(r.out, m, percent) ? std::stoi(m[1]) : -1;
    }

    std::unique_ptr<plat::IWave> wave;
    std::unique_ptr<plat::IMixer> mixer;

private:
    testsupport::PulseServer m_server;
    plat::SteadyClock m_clock;
    std::unique_ptr<plat::ScopedPlatform> m_scope;
    std::string m_why;
};

} // namespace audiotest
