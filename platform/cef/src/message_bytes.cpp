// Process messages as bytes for the page's channel to the browser. Both ends
// are processes of one machine, so numbers travel in the machine's own byte
// order. Texts travel as their UTF-16 units with the count in front, as
// CefString holds them, so nothing is converted and U+0000 stays.
//
//   message    = text(name) u32(count) value*count
//   value      = u8(tag) payload
//   null       = (nothing)
//   bool       = u8 (0 or 1)
//   int        = i32
//   double     = f64
//   string     = text
//   binary     = u32(size) byte*size
//   dictionary = u32(count) (text(key) value)*count
//   list       = u32(count) value*count
//   text       = u32(units) u16*units
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/message_codec.h"

namespace cefimpl {
namespace {

using namespace message_tag;

// Lists and dictionaries inside each other deeper than this are refused, so
// the reader's recursion stays bounded whatever the bytes say.
constexpr int kMaxDepth = 64;

class Writer {
public:
    explicit Writer(std::string* out) : out_(out) {}

    template <class T>
    void Put(T value) {
        out_->append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void Text(const CefString& text) {
        const std::u16string& units = text.ToString16();
        Put(static_cast<uint32_t>(units.size()));
        out_->append(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
    }
    void List(CefRefPtr<CefListValue> list) {
        const size_t size = list ? list->GetSize() : 0;
        Put(static_cast<uint32_t>(size));
        for (size_t i = 0; i < size; ++i) Value(list->GetValue(i));
    }
    void Value(CefRefPtr<CefValue> value) {
        switch (value ? value->GetType() : VTYPE_NULL) {
            case VTYPE_BOOL:
                Put(kBool);
                Put(static_cast<unsigned char>(value->GetBool() ? 1 : 0));
                return;
            case VTYPE_INT:
                Put(kInt);
                Put(static_cast<int32_t>(value->GetInt()));
                return;
            case VTYPE_DOUBLE:
                Put(kDouble);
                Put(value->GetDouble());
                return;
            case VTYPE_STRING:
                Put(kString);
                Text(value->GetString());
                return;
            case VTYPE_BINARY: {
                CefRefPtr<CefBinaryValue> binary = value->GetBinary();
                std::vector<char> bytes(binary ? binary->GetSize() : 0);
                if (!bytes.empty()) binary->GetData(bytes.data(), bytes.size(), 0);
                Put(kBinary);
                Put(static_cast<uint32_t>(bytes.size()));
                out_->append(bytes.data(), bytes.size());
                return;
            }
            case VTYPE_DICTIONARY: {
                CefRefPtr<CefDictionaryValue> dict = value->GetDictionary();
                CefDictionaryValue::KeyList keys;
                if (dict) dict->GetKeys(keys);
                Put(kDictionary);
                Put(static_cast<uint32_t>(keys.size()));
                for (const CefString& key : keys) {
                    Text(key);
                    Value(dict->GetValue(key));
                }
                return;
            }
            case VTYPE_LIST:
                Put(kList);
                List(value->GetList());
                return;
            default:
                Put(kNull);
                return;
        }
    }

private:
    std::string* out_;
};

// Reads untrusted bytes: every count is checked against what is left before
// anything is made of it.
class Reader {
public:
    Reader(const void* data, size_t size)
        : at_(static_cast<const unsigned char*>(data)), left_(size) {}

    bool AtEnd() const { return left_ == 0; }

    template <class T>
    bool Get(T* value) {
        if (left_ < sizeof(T)) return false;
        std::memcpy(value, at_, sizeof(T));
        Skip(sizeof(T));
        return true;
    }
    bool Text(CefString* text) {
        uint32_t units = 0;
        if (!Get(&units) || left_ / sizeof(char16_t) < units) return false;
        std::u16string read(units, u'\0');
        if (units > 0) std::memcpy(read.data(), at_, units * sizeof(char16_t));
        Skip(units * sizeof(char16_t));
        text->FromString16(read);
        return true;
    }
    // Every value takes at least its tag's byte, so a count larger than the
    // bytes left cannot be whole.
    bool Count(uint32_t* count) { return Get(count) && *count <= left_; }

    bool List(CefRefPtr<CefListValue> list, int depth) {
        uint32_t count = 0;
        if (!Count(&count)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            CefRefPtr<CefValue> value = CefValue::Create();
            if (!Value(value, depth)) return false;
            list->SetValue(i, value);
        }
        return true;
    }
    bool Value(CefRefPtr<CefValue> value, int depth) {
        unsigned char tag = 0;
        if (!Get(&tag)) return false;
        switch (tag) {
            case kNull:
                return value->SetNull();
            case kBool: {
                unsigned char flag = 0;
                if (!Get(&flag) || flag > 1) return false;
                return value->SetBool(flag == 1);
            }
            case kInt: {
                int32_t number = 0;
                return Get(&number) && value->SetInt(number);
            }
            case kDouble: {
                double number = 0;
                return Get(&number) && value->SetDouble(number);
            }
            case kString: {
                CefString text;
                return Text(&text) && value->SetString(text);
            }
            case kBinary: {
                uint32_t size = 0;
                if (!Get(&size) || size > left_) return false;
                value->SetBinary(CefBinaryValue::Create(at_, size));
                Skip(size);
                return true;
            }
            case kDictionary: {
                uint32_t count = 0;
                if (depth >= kMaxDepth || !Count(&count)) return false;
                CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
                for (uint32_t i = 0; i < count; ++i) {
                    CefString key;
                    CefRefPtr<CefValue> member = CefValue::Create();
                    if (!Text(&key) || !Value(member, depth + 1)) return false;
                    dict->SetValue(key, member);
                }
                return value->SetDictionary(dict);
            }
            case kList: {
                CefRefPtr<CefListValue> list = CefListValue::Create();
                return depth < kMaxDepth && List(list, depth + 1) && value->SetList(list);
            }
            default:
                return false;
        }
    }

private:
    void Skip(size_t size) {
        at_ += size;
        left_ -= size;
    }

    const unsigned char* at_;
    size_t left_;
};

}  // namespace

std::string EncodeMessageBytes(CefRefPtr<CefProcessMessage> message) {
    std::string bytes;
    Writer writer(&bytes);
    writer.Text(message->GetName());
    writer.List(message->GetArgumentList());
    return bytes;
}

CefRefPtr<CefProcessMessage> DecodeMessageBytes(const void* data, size_t size) {
    Reader reader(data, size);
    CefString name;
    if (!reader.Text(&name)) return nullptr;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    // Bytes after the last argument mean the stream is not what a sender writes.
    if (!reader.List(message->GetArgumentList(), 0) || !reader.AtEnd()) return nullptr;
    return message;
}

}  // namespace cefimpl
