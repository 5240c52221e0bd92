// XML documents checked with the system's XmlLite, loaded from the system folder; the bytes
// reach it through a read-only stream over memory, so nothing else is opened.
#include <windows.h>

#include <objidl.h>
#include <xmllite.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_library_win32.h"
#include "platform/wide_win32.h"

namespace {

// The bytes as the stream XmlLite reads: read and seek, nothing written. It lives on the
// caller's stack and outlives the reader, so its count only keeps COM's rules.
class ByteStream final : public IStream {
 public:
  explicit ByteStream(std::string_view bytes) : bytes_(bytes) {}
  ~ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ISequentialStream) ||
        IsEqualIID(id, IID_IStream)) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override { return --count_; }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG wanted, ULONG* got) override {
    const size_t left = bytes_.size() - position_;
    const ULONG taken = static_cast<ULONG>(std::min<size_t>(wanted, left));
    std::copy_n(bytes_.data() + position_, taken, static_cast<char*>(buffer));
    position_ += taken;
    if (got != nullptr) *got = taken;
    return taken < wanted ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* reached) override {
    LONGLONG base = 0;
    if (origin == STREAM_SEEK_CUR) base = static_cast<LONGLONG>(position_);
    if (origin == STREAM_SEEK_END) base = static_cast<LONGLONG>(bytes_.size());
    const LONGLONG target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = std::min(static_cast<size_t>(target), bytes_.size());
    if (reached != nullptr) reached->QuadPart = position_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return E_POINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
  ULONG count_ = 1;
};

// The reader, released when it goes.
struct ReaderHold {
  IXmlReader* reader = nullptr;
  ReaderHold() = default;
  ReaderHold(const ReaderHold&) = delete;
  ReaderHold& operator=(const ReaderHold&) = delete;
  ~ReaderHold() {
    if (reader != nullptr) reader->Release();
  }
};

// The reader's error in words where it is a common one, and its number always.
std::string ErrorText(HRESULT error) {
  const char* words = "";
  switch (static_cast<unsigned long>(error)) {
    case MX_E_INPUTEND:
      words = "the document ends before it is complete ";
      break;
    case MX_E_ENCODING:
    case MX_E_ENCODINGSWITCH:
    case MX_E_ENCODINGSIGNATURE:
      words = "an encoding that cannot be read, or bytes not in it ";
      break;
    case WC_E_ELEMENTMATCH:
      words = "mismatched tag ";
      break;
    case WC_E_DTDPROHIBITED:
      words = "a document type declaration, which is not taken ";
      break;
    default:
      break;
  }
  char number[40];
  std::snprintf(number, sizeof number, "(XmlLite error 0x%08lX)",
                static_cast<unsigned long>(error));
  return words + std::string(number);
}

std::string NodeText(HRESULT (STDMETHODCALLTYPE IXmlReader::*get)(LPCWSTR*, UINT*),
                     IXmlReader* reader) {
  LPCWSTR value = nullptr;
  UINT length = 0;
  if (FAILED((reader->*get)(&value, &length)) || value == nullptr) return "";
  return Utf8Text(std::wstring_view(value, length));
}

// A node's kind and where it starts.
struct NodePlace {
  XmlNodeType type = XmlNodeType_None;
  UINT line = 0;
  UINT column = 0;
  bool operator==(const NodePlace&) const = default;
};

NodePlace PlaceOf(IXmlReader* reader, XmlNodeType type) {
  NodePlace place{type, 0, 0};
  if (FAILED(reader->GetLineNumber(&place.line)) ||
      FAILED(reader->GetLinePosition(&place.column))) {
    place.line = place.column = 0;
  }
  return place;
}

// Where the reader stands, as the place of the error that stopped it.
void TakePlace(IXmlReader* reader, XmlCheck* check) {
  UINT line = 0;
  UINT column = 0;
  if (SUCCEEDED(reader->GetLineNumber(&line))) check->line = static_cast<int>(line);
  if (SUCCEEDED(reader->GetLinePosition(&column))) check->column = static_cast<int>(column);
  if (check->line < 1) check->line = 1;
}

}  // namespace

XmlCheck CheckXmlWellFormed(std::string_view bytes) {
  XmlCheck check;
  static const auto create =
      SystemFunction<decltype(CreateXmlReader)>(L"xmllite.dll", "CreateXmlReader");
  if (create == nullptr || FaultFires(FaultPoint::kXmlParserMissing)) {
    check.parserMissing = true;
    check.reason = "xmllite.dll or its CreateXmlReader is missing from the system folder";
    return check;
  }
  ByteStream stream(bytes);  // before the reader, which may hold it until it goes
  ReaderHold hold;
  if (FaultFires(FaultPoint::kXmlParserFailure)) {
    check.parserMissing = true;
    check.reason = "the XML reader could not be started: " + ErrorText(E_OUTOFMEMORY);
    return check;
  }
  HRESULT result = create(__uuidof(IXmlReader), reinterpret_cast<void**>(&hold.reader), nullptr);
  if (SUCCEEDED(result)) result = hold.reader->SetInput(&stream);
  if (FAILED(result)) {
    check.parserMissing = true;
    check.reason = "the XML reader could not be started: " + ErrorText(result);
    return check;
  }
  IXmlReader* reader = hold.reader;

  std::vector<XmlElementText> elements;
  std::vector<size_t> open;
  std::vector<NodePlace> starts;  // where each open element begins
  bool rootSeen = false;
  XmlNodeType type = XmlNodeType_None;
  NodePlace last;
  size_t nodes = 0;
  while ((result = reader->Read(&type)) == S_OK) {
    // Every node takes bytes of its own. At the end of the bytes inside an element wine's
    // reader gives the last node again where it stood, or end tags of its own where their
    // elements begin: the document ends after the last node.
    const NodePlace place = PlaceOf(reader, type);
    if (place == last || ++nodes > bytes.size()) break;
    if (type == XmlNodeType_EndElement && !open.empty() && place.line == starts.back().line &&
        place.column == starts.back().column) {
      break;
    }
    last = place;
    if (type == XmlNodeType_Element) {
      std::string path = open.empty() ? "" : elements[open.back()].path + "/";
      path += NodeText(&IXmlReader::GetQualifiedName, reader);
      rootSeen = true;
      elements.push_back({std::move(path), ""});
      // An empty element gives no end node of its own.
      if (!reader->IsEmptyElement()) {
        open.push_back(elements.size() - 1);
        starts.push_back(place);
      }
    } else if (type == XmlNodeType_EndElement) {
      if (!open.empty()) open.pop_back();
      if (!starts.empty()) starts.pop_back();
    } else if ((type == XmlNodeType_Text || type == XmlNodeType_CDATA ||
                type == XmlNodeType_Whitespace) &&
               !open.empty()) {
      elements[open.back()].text += NodeText(&IXmlReader::GetValue, reader);
    }
  }
  if (FAILED(result)) {
    TakePlace(reader, &check);
    check.reason = ErrorText(result);
    return check;
  }
  // The reader may end quietly at the end of the bytes wherever it stands; a document ends
  // after its root element is closed.
  if (result == S_OK || !rootSeen || !open.empty()) {
    TakePlace(reader, &check);
    if (last.line > 0) check.line = static_cast<int>(last.line);
    check.reason = rootSeen ? "the document ends before its root element is closed"
                            : "the document holds no element";
    return check;
  }
  check.wellFormed = true;
  check.elements = std::move(elements);
  return check;
}
