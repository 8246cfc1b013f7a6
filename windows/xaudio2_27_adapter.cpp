/*
 * Implements IXAudio2 by forwarding calls to an engine made through the stored create_ function.
 * Initialize creates that engine and snapshots the endpoint list. Until Initialize succeeds, each
 * forwarding method returning HRESULT fails with XAUDIO2_E_INVALID_CALL, and the void ones do
 * nothing. Device count and details are read from the snapshot, and CreateMasteringVoice turns an
 * index into that snapshot's DeviceID. Reference counting deletes the adapter at zero, and the
 * destructor releases the engine.
 */
#include "xaudio2_27_adapter.h"

#include "endpoint_devices.h"

xaudio2_27_adapter::xaudio2_27_adapter(XAudio2Create_9 create) : create_(create) {}

xaudio2_27_adapter::~xaudio2_27_adapter()
{
    if (engine_ != nullptr)
        engine_->Release();
}

HRESULT xaudio2_27_adapter::QueryInterface(REFIID iid, void** object)
{
    // Only IUnknown and IXAudio2 are answered. Any other IID nulls the out pointer.
    if (iid != IID_IUnknown && iid != IID_IXAudio2) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The reference is added before the pointer is handed out, so the caller owns one Release.
    AddRef();
    *object = static_cast<IXAudio2*>(this);
    return S_OK;
}

ULONG xaudio2_27_adapter::AddRef()
{
    return InterlockedIncrement(&references_);
}

ULONG xaudio2_27_adapter::Release()
{
    LONG left = InterlockedDecrement(&references_);
    // Deleting itself at zero means the adapter must live on the heap. No member may be touched
    // after the last Release.
    if (left == 0)
        delete this;
    return left;
}

HRESULT xaudio2_27_adapter::GetDeviceCount(UINT32* count)
{
    if (engine_ == nullptr)
        return XAUDIO2_E_INVALID_CALL;
    *count = static_cast<UINT32>(devices_.size());
    return S_OK;
}

HRESULT xaudio2_27_adapter::GetDeviceDetails(UINT32 index, XAUDIO2_DEVICE_DETAILS* details)
{
    if (engine_ == nullptr || index >= devices_.size())
        return XAUDIO2_E_INVALID_CALL;
    *details = devices_[index];
    return S_OK;
}

HRESULT xaudio2_27_adapter::Initialize(UINT32 flags, XAUDIO2_PROCESSOR processor)
{
    // A second Initialize is refused, so the first engine is neither leaked nor replaced.
    if (engine_ != nullptr)
        return XAUDIO2_E_INVALID_CALL;
    HRESULT result = create_(&engine_, flags, processor);
    if (SUCCEEDED(result))
        devices_ = endpoint_devices();
    else
        engine_ = nullptr;
    return result;
}

HRESULT xaudio2_27_adapter::RegisterForCallbacks(IXAudio2EngineCallback* callback)
{
    return engine_ == nullptr ? XAUDIO2_E_INVALID_CALL : engine_->RegisterForCallbacks(callback);
}

void xaudio2_27_adapter::UnregisterForCallbacks(IXAudio2EngineCallback* callback)
{
    if (engine_ != nullptr)
        engine_->UnregisterForCallbacks(callback);
}

HRESULT xaudio2_27_adapter::CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT32 flags,
                                              float max_frequency_ratio, IXAudio2VoiceCallback* callback,
                                              const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects)
{
    if (engine_ == nullptr)
        return XAUDIO2_E_INVALID_CALL;
    return engine_->CreateSourceVoice(voice, format, flags, max_frequency_ratio, callback, sends, effects);
}

HRESULT xaudio2_27_adapter::CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT32 channels, UINT32 sample_rate,
                                              UINT32 flags, UINT32 processing_stage,
                                              const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects)
{
    if (engine_ == nullptr)
        return XAUDIO2_E_INVALID_CALL;
    return engine_->CreateSubmixVoice(voice, channels, sample_rate, flags, processing_stage, sends, effects);
}

HRESULT xaudio2_27_adapter::CreateMasteringVoice(IXAudio2MasteringVoice** voice, UINT32 channels,
                                                 UINT32 sample_rate, UINT32 flags, UINT32 device_index,
                                                 const XAUDIO2_EFFECT_CHAIN* effects)
{
    // The index is checked against the snapshot taken in Initialize. For example, with two
    // devices, index 1 passes devices_[1].DeviceID to the engine and index 2 fails.
    if (engine_ == nullptr || device_index >= devices_.size())
        return XAUDIO2_E_INVALID_CALL;
    // The engine takes a device ID string and a category, not the index the caller gave, so the
    // snapshot supplies both.
    return engine_->CreateMasteringVoice(voice, channels, sample_rate, flags, devices_[device_index].DeviceID,
                                         effects, AudioCategory_GameEffects);
}

HRESULT xaudio2_27_adapter::StartEngine()
{
    return engine_ == nullptr ? XAUDIO2_E_INVALID_CALL : engine_->StartEngine();
}

void xaudio2_27_adapter::StopEngine()
{
    if (engine_ != nullptr)
        engine_->StopEngine();
}

HRESULT xaudio2_27_adapter::CommitChanges(UINT32 operation_set)
{
    return engine_ == nullptr ? XAUDIO2_E_INVALID_CALL : engine_->CommitChanges(operation_set);
}

void xaudio2_27_adapter::GetPerformanceData(XAUDIO2_PERFORMANCE_DATA* data)
{
    if (engine_ != nullptr)
        engine_->GetPerformanceData(data);
}

void xaudio2_27_adapter::SetDebugConfiguration(const XAUDIO2_DEBUG_CONFIGURATION* configuration, void* reserved)
{
    if (engine_ != nullptr)
        engine_->SetDebugConfiguration(configuration, reserved);
}
