/*
 * Wraps a shell link in an object with the same two interfaces that logs each method call except
 * AddRef and Release, then either fails it as the test's faults ask or passes it on to the real
 * object. The wrapper keeps its own reference count, apart from the real object's, so the totals
 * in LinkEvents show what the caller took and gave back. The last Release lets go of the real
 * interfaces and deletes the wrapper. The LinkEvents must outlive every wrapper that reports to
 * it.
 */
#include "testkit/PassThroughLink.h"

namespace {

std::string Narrow(LPCOLESTR text)
{
    // IPersistFile::Save accepts a null path, meaning the current file, so null gets a text of its
    // own in the log.
    if (text == 0)
        return "(null)";
    char narrow[1024] = "";
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, 0, 0);
    return narrow;
}

// A method that notes its name and calls the same method of target.
#define FORWARD(target, name, parameters, arguments)                                             \
    HRESULT STDMETHODCALLTYPE name parameters override                                           \
    {                                                                                            \
        Note(#name);                                                                             \
        return target->name arguments;                                                           \
    }

class PassThroughLink : public IShellLinkA, public IPersistFile {
public:
    // The count starts at 1 for the pointer that WrapShellLink returns, and the shared total goes
    // up with it.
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
            // Tested before the real object is asked, so persist_ stays 0 under this fault.
            if (events_->faults.noPersist)
                return E_NOINTERFACE;
            // The real IPersistFile is fetched once and kept for later queries. The caller can
            // reach the methods that use persist_ only through a query that succeeded here, so
            // they need no null check.
            if (persist_ == 0 &&
                FAILED(real_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist_))))
                return E_NOINTERFACE;
            *out = static_cast<IPersistFile*>(this);
        } else if (IsEqualIID(iid, IID_IShellLinkA) || IsEqualIID(iid, IID_IUnknown)) {
            // IUnknown gets the same pointer as IShellLinkA, as COM wants one identity for an
            // object, and it is logged under the same text.
            Note("QueryInterface IShellLinkA");
            *out = static_cast<IShellLinkA*>(this);
        } else {
            Note("QueryInterface other");
            return E_NOINTERFACE;
        }
        // Reached only on success: the failing paths return earlier, with *out at 0 and no
        // reference counted.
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
        // Kept in a local because references_ is gone after delete this.
        ULONG left = --references_;
        if (left == 0) {
            // persist_ is a second reference on the real object, so it must go first; otherwise
            // real_->Release() would answer at least 1 and a leak would be counted that the caller
            // did not cause.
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
        // Logged before the fault is looked at, so a call made to fail still shows in the log.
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
    // The rest is logged and forwarded, so that a call the code under test
    // should not make shows in the log.
    FORWARD(real_, GetPath, (LPSTR file, int size, WIN32_FIND_DATAA* found, DWORD flags),
            (file, size, found, flags))
    FORWARD(real_, GetIDList, (PIDLIST_ABSOLUTE * list), (list))
    FORWARD(real_, SetIDList, (PCIDLIST_ABSOLUTE list), (list))
    FORWARD(real_, GetDescription, (LPSTR name, int size), (name, size))
    FORWARD(real_, GetWorkingDirectory, (LPSTR folder, int size), (folder, size))
    FORWARD(real_, GetArguments, (LPSTR arguments, int size), (arguments, size))
    FORWARD(real_, SetArguments, (LPCSTR arguments), (arguments))
    FORWARD(real_, GetHotkey, (WORD * key), (key))
    FORWARD(real_, SetHotkey, (WORD key), (key))
    FORWARD(real_, GetShowCmd, (int* show), (show))
    FORWARD(real_, SetShowCmd, (int show), (show))
    FORWARD(real_, GetIconLocation, (LPSTR path, int size, int* icon), (path, size, icon))
    FORWARD(real_, SetIconLocation, (LPCSTR path, int icon), (path, icon))
    FORWARD(real_, SetRelativePath, (LPCSTR path, DWORD reserved), (path, reserved))
    FORWARD(real_, Resolve, (HWND window, DWORD flags), (window, flags))

    // IPersistFile: the save may fail, without writing anything.
    FORWARD(persist_, GetClassID, (CLSID * id), (id))
    FORWARD(persist_, IsDirty, (), ())
    FORWARD(persist_, Load, (LPCOLESTR path, DWORD mode), (path, mode))
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR path, BOOL remember) override
    {
        Note("Save " + Narrow(path) + (remember ? " remember" : " forget"));
        // The fault answers without touching persist_, so the real link keeps its unsaved state.
        return events_->faults.failSave ? E_ACCESSDENIED : persist_->Save(path, remember);
    }
    FORWARD(persist_, SaveCompleted, (LPCOLESTR path), (path))
    FORWARD(persist_, GetCurFile, (LPOLESTR * path), (path))

private:
    // Private, so that outside code can end the object only through Release, which keeps the
    // counts right.
    virtual ~PassThroughLink() {}
    void Note(const std::string& call) { events_->calls.push_back(call); }

    // Changed without interlocking, so one object must not be used from two threads at once.
    ULONG references_;
    IShellLinkA* real_;
    IPersistFile* persist_;
    LinkEvents* events_;
};

#undef FORWARD

} // namespace

IShellLinkA* WrapShellLink(IShellLinkA* real, LinkEvents* events)
{
    // The object has two COM bases, and the cast picks the IShellLinkA one, the same pointer that
    // QueryInterface gives out.
    return static_cast<IShellLinkA*>(new PassThroughLink(real, events));
}
