// What a job is built from: its input and pins, profile, audiences, output,
// the factory and the producer's two entry points.
#include "platform/realmedia/RealMedia.h"

#include <algorithm>

namespace plat::rm {

// The result is Queue's own, so S_FALSE for a dropped sample reaches the caller. The queue holds
// the pin as a plain pointer; it stays valid while the job's input keeps its pins.
HRESULT InputPin::ReceiveSample(const SamplePtr& sample)
{
    if (!sample)
        return E_POINTER;
    if (!m_enabled)
        return E_UNEXPECTED;
    return m_job.Queue(this, sample);
}

Input::Input(BagPtr bag, Job& job) : m_bag(std::move(bag))
{
    m_pins.push_back(std::make_shared<InputPin>("audioInputPin", job));
    m_pins.push_back(std::make_shared<InputPin>("videoInputPin", job));
}

// The name must match exactly, and `out` is left alone when no pin has it.
HRESULT Input::GetPin(const std::string& name, PinPtr& out) const
{
    for (const PinPtr& p : m_pins)
        if (p->Name() == name) {
            out = p;
            return S_OK;
        }
    return E_INVALIDARG;
}

// The order counts: FileWriter takes its rates and streams from the first audience.
HRESULT MediaProfile::AddAudience(const std::shared_ptr<Audience>& audience)
{
    if (!audience)
        return E_POINTER;
    m_audiences.push_back(audience);
    return S_OK;
}

HRESULT Output::AddDestination(const BagPtr& destination)
{
    if (!destination)
        return E_POINTER;
    m_destinations.push_back(destination);
    return S_OK;
}
// Without a profile `out` becomes null and the result is E_FAIL, which makes opening the file fail
// with NoAudience.
HRESULT Output::GetProfile(std::shared_ptr<MediaProfile>& out) const
{
    out = m_profile;
    return m_profile ? S_OK : E_FAIL;
}
HRESULT Output::SetProfile(const std::shared_ptr<MediaProfile>& profile)
{
    if (!profile)
        return E_POINTER;
    m_profile = profile;
    return S_OK;
}

HRESULT JobFactory::CreateJob(std::shared_ptr<Job>& out)
{
    out = std::make_shared<Job>();
    return S_OK;
}
// The input is tied to the job for its samples but not set as the job's input: that takes a call
// to SetInput.
HRESULT JobFactory::BuildInput(const BagPtr& bag, Job& job, std::shared_ptr<Input>& out)
{
    if (!bag || bag->Text("pluginType") != "mediaSinkInput")
        return E_INVALIDARG;
    out = std::make_shared<Input>(bag, job);
    return S_OK;
}
HRESULT JobFactory::BuildOutput(std::shared_ptr<Output>& out)
{
    out = std::make_shared<Output>();
    return S_OK;
}
// The destination is the caller's own bag, checked and handed back, so a file name changed later
// is the one read when the job opens.
HRESULT JobFactory::BuildDestination(const BagPtr& bag, BagPtr& out)
{
    if (!bag || bag->Text("pluginType") != "fileDestination" || bag->Text("filename").empty())
        return E_INVALIDARG;
    out = bag;
    return S_OK;
}
HRESULT JobFactory::BuildMediaProfile(std::shared_ptr<MediaProfile>& out)
{
    out = std::make_shared<MediaProfile>();
    return S_OK;
}
HRESULT JobFactory::BuildAudience(const BagPtr& bag, std::shared_ptr<Audience>& out)
{
    if (!bag)
        return E_POINTER;
    out = std::make_shared<Audience>(bag);
    return S_OK;
}
HRESULT JobFactory::BuildStream(const BagPtr& bag, BagPtr& out)
{
    if (!bag)
        return E_POINTER;
    const std::string type = bag->Text("pluginType");
    // No other type may pass, because the file writer takes any stream that is not a "videoStream"
    // for sound.
    if (type != "audioStream" && type != "videoStream")
        return E_INVALIDARG;
    out = bag;
    return S_OK;
}
HRESULT JobFactory::CreateAllocator(std::shared_ptr<SampleAllocator>& out)
{
    out = std::make_shared<SampleAllocator>();
    return S_OK;
}

// Checks the form of the list and stores nothing. For "a=b" and two NULs, size 5, the entry ends
// at 3, the next begins at 4, is empty and ends the walk.
HRESULT SetDLLAccessPath(const char* block, size_t size)
{
    if (!block || size < 2)
        return E_POINTER;
    // Entries "name=folder", each ending with a NUL; an empty one ends the list.
    for (size_t at = 0; at < size && block[at] != '\0';) {
        // The search stops at `size`, so an entry without its NUL is refused and not read past the
        // block.
        const size_t end = std::find(block + at, block + size, '\0') - block;
        if (end == size || std::find(block + at, block + end, '=') == block + end)
            return E_INVALIDARG;
        at = end + 1;
    }
    return S_OK;
}

HRESULT HXTCreateJobFactory(std::shared_ptr<JobFactory>& out)
{
    out = std::make_shared<JobFactory>();
    return S_OK;
}

} // namespace plat::rm
