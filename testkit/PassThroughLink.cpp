#include "testkit/PassThroughLink.h"

namespace {

std::string Narrow(LPCOLESTR text)
{
    if (text == 0)
        return "(null)";
    char narrow[1024] = "";
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, 0, 0);
    return narrow;
}

class PassThroughLink : public IShellLinkA, public IPersistFile {
public:
    PassThroughLink(IShellLinkA* real, LinkEvents* events)
        : references_(1), real_(real), persist_(0), events_(events)
    {
        ++events_->created;
        ++events_->alive;
        ++events_->references;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = 0;
        if (IsEqualIID(iid, IID_IPersistFile)) {
            Note("QueryInterface IPersistFile");
            if (events_->faults.noPersist)
                return E_NOINTERFACE;
            if (persist_ == 0 &&
                FAILED(real_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist_))))
                return E_NOINTERFACE;
            *out = static_cast<IPersistFile*>(this);
        } else if (IsEqualIID(iid, IID_IShellLinkA) || IsEqualIID(iid, IID_IUnknown)) {
            Note("QueryInterface IShellLinkA");
            *out = static_cast<IShellLinkA*>(this);
        } else {
            Note("QueryInterface other");
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        ++events_->references;
        return ++references_;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        --events_->references;
        ULONG left = --references_;
        if (left == 0) {
            if (persist_ != 0)
                persist_->Release();
            if (real_->Release() != 0)
                ++events_->realLeaked;
            --events_->alive;
            ++events_->released;
            delete this;
        }
        return left;
    }

    // IShellLinkA: the three settings may fail.
    HRESULT STDMETHODCALLTYPE SetPath(LPCSTR path) override
    {
        Note(std::string("SetPath ") + path);
        return events_->faults.failSetPath ? E_FAIL : real_->SetPath(path);
    }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCSTR folder) override
    {
        Note(std::string("SetWorkingDirectory ") + folder);
        return events_->faults.failSetWorkingDirectory ? E_FAIL
                                                       : real_->SetWorkingDirectory(folder);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR name) override
    {
        Note(std::string("SetDescription ") + name);
        return events_->faults.failSetDescription ? E_FAIL : real_->SetDescription(name);
    }
    HRESULT STDMETHODCALLTYPE GetPath(LPSTR file, int size, WIN32_FIND_DATAA* found,
                                      DWORD flags) override
    {
        Note("GetPath");
        return real_->GetPath(file, size, found, flags);
    }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) override
    {
        Note("GetIDList");
        return real_->GetIDList(list);
    }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE list) override
    {
        Note("SetIDList");
        return real_->SetIDList(list);
    }
    HRESULT STDMETHODCALLTYPE GetDescription(LPSTR name, int size) override
    {
        Note("GetDescription");
        return real_->GetDescription(name, size);
    }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPSTR folder, int size) override
    {
        Note("GetWorkingDirectory");
        return real_->GetWorkingDirectory(folder, size);
    }
    HRESULT STDMETHODCALLTYPE GetArguments(LPSTR arguments, int size) override
    {
        Note("GetArguments");
        return real_->GetArguments(arguments, size);
    }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR arguments) override
    {
        Note("SetArguments");
        return real_->SetArguments(arguments);
    }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD* key) override
    {
        Note("GetHotkey");
        return real_->GetHotkey(key);
    }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD key) override
    {
        Note("SetHotkey");
        return real_->SetHotkey(key);
    }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int* show) override
    {
        Note("GetShowCmd");
        return real_->GetShowCmd(show);
    }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int show) override
    {
        Note("SetShowCmd");
        return real_->SetShowCmd(show);
    }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPSTR path, int size, int* icon) override
    {
        Note("GetIconLocation");
        return real_->GetIconLocation(path, size, icon);
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCSTR path, int icon) override
    {
        Note("SetIconLocation");
        return real_->SetIconLocation(path, icon);
    }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCSTR path, DWORD reserved) override
    {
        Note("SetRelativePath");
        return real_->SetRelativePath(path, reserved);
    }
    HRESULT STDMETHODCALLTYPE Resolve(HWND window, DWORD flags) override
    {
        Note("Resolve");
        return real_->Resolve(window, flags);
    }

    // IPersistFile: the save may fail, without writing anything.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override
    {
        Note("GetClassID");
        return persist_->GetClassID(id);
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override
    {
        Note("IsDirty");
        return persist_->IsDirty();
    }
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR path, DWORD mode) override
    {
        Note("Load");
        return persist_->Load(path, mode);
    }
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR path, BOOL remember) override
    {
        Note("Save " + Narrow(path) + (remember ? " remember" : " forget"));
        return events_->faults.failSave ? E_ACCESSDENIED : persist_->Save(path, remember);
    }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR path) override
    {
        Note("SaveCompleted");
        return persist_->SaveCompleted(path);
    }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* path) override
    {
        Note("GetCurFile");
        return persist_->GetCurFile(path);
    }

private:
    virtual ~PassThroughLink() {}
    void Note(const std::string& call) { events_->calls.push_back(call); }

    ULONG references_;
    IShellLinkA* real_;
    IPersistFile* persist_;
    LinkEvents* events_;
};

} // namespace

IShellLinkA* WrapShellLink(IShellLinkA* real, LinkEvents* events)
{
    return static_cast<IShellLinkA*>(new PassThroughLink(real, events));
}
