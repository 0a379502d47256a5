// The COM stream interfaces as program code implements them: IUnknown,
// ISequentialStream and IStream with their interface ids, STATSTG and the
// result codes streams give (include "win32/com_stream.h"). Nothing here is
// implemented by the layer.
#pragma once

#include <cstring>

#include "win32/types.h"

// IID and CLSID are both GUIDs, and REFIID passes one by const reference, so QueryInterface
// receives its id without a copy.
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;

// Compares all sizeof(GUID) bytes at once with memcmp rather than field by field.
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Ids of the three interfaces below, for comparing riid in a QueryInterface implementation with
// IsEqualGUID.
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ISequentialStream = {
    0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
inline constexpr IID IID_IStream = {
    0x0000000c, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define E_NOTIMPL (static_cast<HRESULT>(0x80004001))
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002))
#define STG_E_INVALIDFUNCTION (static_cast<HRESULT>(0x80030001))
#ifndef HRESULT_FROM_WIN32
// Maps a Win32 error code to an HRESULT. A value that is zero or negative as an HRESULT comes back
// unchanged. Any other value keeps its low 16 bits under 0x80070000, so error 5 gives 0x80070005
// and 0x12345 gives 0x80072345.
#define HRESULT_FROM_WIN32(error)                                   \
    (static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error) \
                                      : static_cast<HRESULT>(((error)&0x0000FFFF) | 0x80070000))
#endif

#define STDMETHODCALLTYPE

// Origins for IStream::Seek, passed as its DWORD dwOrigin; the STGTY values go in STATSTG::type.
enum STREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };

// What IStream::Stat fills in. cbSize is the size in bytes, and the three FILETIMEs count 100 ns
// intervals since 1601, as clock.h describes.
typedef struct tagSTATSTG {
    WCHAR* pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

class IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // Protected and non-virtual, so a caller cannot delete an object through an interface pointer
    // and has to end its lifetime with Release.
    ~IUnknown() = default;
};

class ISequentialStream : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
public:
    // Moves the position by the signed dlibMove from dwOrigin and writes the resulting position to
    // plibNewPosition.
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                           ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb,
                                             ULARGE_INTEGER* pcbRead,
                                             ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                                 DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb,
                                                   DWORD dwLockType) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) = 0;

protected:
    ~IStream() = default;
};
