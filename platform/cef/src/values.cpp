// Values, lists, dictionaries and binary blobs held in memory. Lists and
// dictionaries hold their members by reference: a list taken from a value
// and changed changes the value.
#include <cstring>
#include <vector>

#include "include/cef_values.h"

namespace {

// Holds its own copy of the bytes; IsSame compares identity, while IsEqual compares contents.
class BinaryImpl : public CefBinaryValue {
public:
    explicit BinaryImpl(std::vector<unsigned char> data) : data_(std::move(data)) {}
    bool IsValid() override { return true; }
    bool IsOwned() override { return false; }
    bool IsSame(CefRefPtr<CefBinaryValue> that) override { return that.get() == this; }
    // Reads the other blob through the interface, so it can compare against any implementation;
    // two empty blobs are equal.
    bool IsEqual(CefRefPtr<CefBinaryValue> that) override {
        if (!that) return false;
        std::vector<unsigned char> other(that->GetSize());
        that->GetData(other.data(), other.size(), 0);
        return other == data_;
    }
    CefRefPtr<CefBinaryValue> Copy() override { return new BinaryImpl(data_); }
    size_t GetSize() override { return data_.size(); }
    // Copies at most size bytes starting at offset and returns the count, or 0 for a null buffer
    // or an offset at or past the end; with 10 bytes, offset 8 and size 5, it copies 2.
    size_t GetData(void* buffer, size_t size, size_t offset) override {
        if (!buffer || offset >= data_.size()) return 0;
        size_t n = std::min(size, data_.size() - offset);
        std::memcpy(buffer, data_.data() + offset, n);
        return n;
    }

private:
    std::vector<unsigned char> data_;
    IMPLEMENT_REFCOUNTING(BinaryImpl);
};

// A tagged value: type_ says which field holds the data, and Reset clears every field on each type
// change, so nothing from an earlier type shows through.
class ValueImpl : public CefValue {
public:
    bool IsValid() override { return true; }
    bool IsOwned() override { return false; }
    bool IsReadOnly() override { return false; }
    bool IsSame(CefRefPtr<CefValue> that) override { return that.get() == this; }
    bool IsEqual(CefRefPtr<CefValue> that) override;
    CefRefPtr<CefValue> Copy() override;
    CefValueType GetType() override { return type_; }
    // A getter called for the wrong type gives a zero value; GetDouble also widens an int, so
    // after SetInt(3) it reads 3.0.
    bool GetBool() override { return type_ == VTYPE_BOOL && bool_; }
    int GetInt() override { return type_ == VTYPE_INT ? int_ : 0; }
    double GetDouble() override {
        return type_ == VTYPE_DOUBLE ? double_ : type_ == VTYPE_INT ? int_ : 0.0;
    }
    CefString GetString() override { return type_ == VTYPE_STRING ? string_ : CefString(); }
    // These return the stored reference itself, so changing the container changes this value;
    // Reset leaves it null under any other type.
    CefRefPtr<CefBinaryValue> GetBinary() override { return binary_; }
    CefRefPtr<CefDictionaryValue> GetDictionary() override { return dict_; }
    CefRefPtr<CefListValue> GetList() override { return list_; }
    bool SetNull() override { return Reset(VTYPE_NULL); }
    bool SetBool(bool v) override {
        Reset(VTYPE_BOOL);
        bool_ = v;
        return true;
    }
    bool SetInt(int v) override {
        Reset(VTYPE_INT);
        int_ = v;
        return true;
    }
    bool SetDouble(double v) override {
        Reset(VTYPE_DOUBLE);
        double_ = v;
        return true;
    }
    bool SetString(const CefString& v) override {
        Reset(VTYPE_STRING);
        string_ = v;
        return true;
    }
    // Null containers are refused before Reset, so the value stays as it was.
    bool SetBinary(CefRefPtr<CefBinaryValue> v) override {
        if (!v) return false;
        Reset(VTYPE_BINARY);
        binary_ = v;
        return true;
    }
    bool SetDictionary(CefRefPtr<CefDictionaryValue> v) override {
        if (!v) return false;
        Reset(VTYPE_DICTIONARY);
        dict_ = v;
        return true;
    }
    bool SetList(CefRefPtr<CefListValue> v) override {
        if (!v) return false;
        Reset(VTYPE_LIST);
        list_ = v;
        return true;
    }

private:
    // Returns true so that SetNull can pass its result on.
    bool Reset(CefValueType type) {
        type_ = type;
        bool_ = false;
        int_ = 0;
        double_ = 0;
        string_.clear();
        binary_ = nullptr;
        dict_ = nullptr;
        list_ = nullptr;
        return true;
    }

    // A new value is null, with every field zero or empty.
    CefValueType type_ = VTYPE_NULL;
    bool bool_ = false;
    int int_ = 0;
    double double_ = 0;
    CefString string_;
    CefRefPtr<CefBinaryValue> binary_;
    CefRefPtr<CefDictionaryValue> dict_;
    CefRefPtr<CefListValue> list_;
    IMPLEMENT_REFCOUNTING(ValueImpl);
};

// Fresh null values, which the containers' typed setters then fill in place.
CefRefPtr<CefValue> NullValue() { return new ValueImpl; }

// Keys live in a std::map, so GetKeys lists them in CefString order; values are held by reference.
class DictionaryImpl : public CefDictionaryValue {
public:
    bool IsValid() override { return true; }
    bool IsOwned() override { return false; }
    bool IsReadOnly() override { return false; }
    bool IsSame(CefRefPtr<CefDictionaryValue> that) override { return that.get() == this; }
    // Equal when both hold the same keys and each pair of values is equal; comparing sizes first
    // means a key found only in that cannot be missed.
    bool IsEqual(CefRefPtr<CefDictionaryValue> that) override {
        if (!that || that->GetSize() != map_.size()) return false;
        for (auto& [key, value] : map_) {
            if (!that->HasKey(key) || !value->IsEqual(that->GetValue(key))) return false;
        }
        return true;
    }
    // Deep copy through each value's Copy; exclude_empty_children skips empty list or dictionary
    // members at this level only, because nested dictionaries are copied through ValueImpl::Copy,
    // which passes false.
    CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) override {
        CefRefPtr<DictionaryImpl> copy = new DictionaryImpl;
        for (auto& [key, value] : map_) {
            if (exclude_empty_children &&
                ((value->GetType() == VTYPE_LIST && value->GetList()->GetSize() == 0) ||
                 (value->GetType() == VTYPE_DICTIONARY && value->GetDictionary()->GetSize() == 0)))
                continue;
            copy->map_[key] = value->Copy();
        }
        return copy;
    }
    size_t GetSize() override { return map_.size(); }
    bool Clear() override {
        map_.clear();
        return true;
    }
    bool HasKey(const CefString& key) override { return map_.count(key) != 0; }
    // Appends to keys without clearing it first.
    bool GetKeys(KeyList& keys) override {
        for (auto& entry : map_) keys.push_back(entry.first);
        return true;
    }
    // False when the key was absent.
    bool Remove(const CefString& key) override { return map_.erase(key) != 0; }
    // A missing key reads as VTYPE_INVALID, and the typed getters give 0, false, an empty string
    // or null.
    CefValueType GetType(const CefString& key) override {
        auto v = Find(key);
        return v ? v->GetType() : VTYPE_INVALID;
    }
    CefRefPtr<CefValue> GetValue(const CefString& key) override { return Find(key); }
    bool GetBool(const CefString& key) override {
        auto v = Find(key);
        return v && v->GetBool();
    }
    int GetInt(const CefString& key) override {
        auto v = Find(key);
        return v ? v->GetInt() : 0;
    }
    double GetDouble(const CefString& key) override {
        auto v = Find(key);
        return v ? v->GetDouble() : 0;
    }
    CefString GetString(const CefString& key) override {
        auto v = Find(key);
        return v ? v->GetString() : CefString();
    }
    CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) override {
        auto v = Find(key);
        return v ? v->GetBinary() : nullptr;
    }
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override {
        auto v = Find(key);
        return v ? v->GetDictionary() : nullptr;
    }
    CefRefPtr<CefListValue> GetList(const CefString& key) override {
        auto v = Find(key);
        return v ? v->GetList() : nullptr;
    }
    // Stores the given value itself, not a copy, in place of any earlier one; a null value is
    // refused.
    bool SetValue(const CefString& key, CefRefPtr<CefValue> value) override {
        if (!value) return false;
        map_[key] = value;
        return true;
    }
    // Each typed setter puts a fresh null value under the key and then sets it; anyone still
    // holding the old value sees it unchanged.
    bool SetNull(const CefString& key) override { return Put(key)->SetNull(); }
    bool SetBool(const CefString& key, bool v) override { return Put(key)->SetBool(v); }
    bool SetInt(const CefString& key, int v) override { return Put(key)->SetInt(v); }
    bool SetDouble(const CefString& key, double v) override { return Put(key)->SetDouble(v); }
    bool SetString(const CefString& key, const CefString& v) override {
        return Put(key)->SetString(v);
    }
    // A null container is refused before Put is called, so the key keeps its old value.
    bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> v) override {
        return v && Put(key)->SetBinary(v);
    }
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> v) override {
        return v && Put(key)->SetDictionary(v);
    }
    bool SetList(const CefString& key, CefRefPtr<CefListValue> v) override {
        return v && Put(key)->SetList(v);
    }

private:
    // Returns null for a missing key, which every getter checks.
    CefRefPtr<CefValue> Find(const CefString& key) {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : it->second;
    }
    CefRefPtr<CefValue> Put(const CefString& key) {
        CefRefPtr<CefValue> v = NullValue();
        map_[key] = v;
        return v;
    }

    std::map<CefString, CefRefPtr<CefValue>> map_;
    IMPLEMENT_REFCOUNTING(DictionaryImpl);
};

// Items are kept by index in a vector and, as in the dictionary, held by reference.
class ListImpl : public CefListValue {
public:
    bool IsValid() override { return true; }
    bool IsOwned() override { return false; }
    bool IsReadOnly() override { return false; }
    bool IsSame(CefRefPtr<CefListValue> that) override { return that.get() == this; }
    // Equal when the sizes match and the items are equal index by index.
    bool IsEqual(CefRefPtr<CefListValue> that) override {
        if (!that || that->GetSize() != items_.size()) return false;
        for (size_t i = 0; i < items_.size(); ++i)
            if (!items_[i]->IsEqual(that->GetValue(i))) return false;
        return true;
    }
    // Deep copy through each item's Copy.
    CefRefPtr<CefListValue> Copy() override {
        CefRefPtr<ListImpl> copy = new ListImpl;
        for (auto& item : items_) copy->items_.push_back(item->Copy());
        return copy;
    }
    // Shrinks from the end or pads with new null values: SetSize(3) on two items adds one null.
    bool SetSize(size_t size) override {
        while (items_.size() > size) items_.pop_back();
        while (items_.size() < size) items_.push_back(NullValue());
        return true;
    }
    size_t GetSize() override { return items_.size(); }
    bool Clear() override {
        items_.clear();
        return true;
    }
    // Later items shift down by one; an index past the end fails.
    bool Remove(size_t index) override {
        if (index >= items_.size()) return false;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    }
    // Out-of-range reads give VTYPE_INVALID or a zero value, not an error.
    CefValueType GetType(size_t index) override {
        return index < items_.size() ? items_[index]->GetType() : VTYPE_INVALID;
    }
    CefRefPtr<CefValue> GetValue(size_t index) override {
        return index < items_.size() ? items_[index] : nullptr;
    }
    bool GetBool(size_t i) override { return i < items_.size() && items_[i]->GetBool(); }
    int GetInt(size_t i) override { return i < items_.size() ? items_[i]->GetInt() : 0; }
    double GetDouble(size_t i) override { return i < items_.size() ? items_[i]->GetDouble() : 0; }
    CefString GetString(size_t i) override {
        return i < items_.size() ? items_[i]->GetString() : CefString();
    }
    CefRefPtr<CefBinaryValue> GetBinary(size_t i) override {
        return i < items_.size() ? items_[i]->GetBinary() : nullptr;
    }
    CefRefPtr<CefDictionaryValue> GetDictionary(size_t i) override {
        return i < items_.size() ? items_[i]->GetDictionary() : nullptr;
    }
    CefRefPtr<CefListValue> GetList(size_t i) override {
        return i < items_.size() ? items_[i]->GetList() : nullptr;
    }
    // Writing past the end first grows the list with null values: SetValue(5, v) on two items
    // leaves indexes 2 to 4 null.
    bool SetValue(size_t index, CefRefPtr<CefValue> value) override {
        if (!value) return false;
        if (index >= items_.size()) SetSize(index + 1);
        items_[index] = value;
        return true;
    }
    bool SetNull(size_t i) override { return Put(i)->SetNull(); }
    bool SetBool(size_t i, bool v) override { return Put(i)->SetBool(v); }
    bool SetInt(size_t i, int v) override { return Put(i)->SetInt(v); }
    bool SetDouble(size_t i, double v) override { return Put(i)->SetDouble(v); }
    bool SetString(size_t i, const CefString& v) override { return Put(i)->SetString(v); }
    bool SetBinary(size_t i, CefRefPtr<CefBinaryValue> v) override {
        return v && Put(i)->SetBinary(v);
    }
    bool SetDictionary(size_t i, CefRefPtr<CefDictionaryValue> v) override {
        return v && Put(i)->SetDictionary(v);
    }
    bool SetList(size_t i, CefRefPtr<CefListValue> v) override { return v && Put(i)->SetList(v); }

private:
    // Makes the fresh null value go through SetValue, so an index past the end grows the list
    // before the typed setter fills it.
    CefRefPtr<CefValue> Put(size_t index) {
        CefRefPtr<CefValue> v = NullValue();
        SetValue(index, v);
        return v;
    }

    std::vector<CefRefPtr<CefValue>> items_;
    IMPLEMENT_REFCOUNTING(ListImpl);
};

// The types must match first, so int 1 never equals double 1.0; containers compare their contents
// deeply.
bool ValueImpl::IsEqual(CefRefPtr<CefValue> that) {
    if (!that || that->GetType() != type_) return false;
    switch (type_) {
        case VTYPE_NULL:
        case VTYPE_INVALID:
            return true;
        case VTYPE_BOOL:
            return that->GetBool() == bool_;
        case VTYPE_INT:
            return that->GetInt() == int_;
        case VTYPE_DOUBLE:
            return that->GetDouble() == double_;
        case VTYPE_STRING:
            return that->GetString() == string_;
        case VTYPE_BINARY:
            // A binary, dictionary or list type always has its reference set, because its setter
            // refuses null.
            return binary_->IsEqual(that->GetBinary());
        case VTYPE_DICTIONARY:
            return dict_->IsEqual(that->GetDictionary());
        case VTYPE_LIST:
            return list_->IsEqual(that->GetList());
    }
    // Reached only for a type outside the handled cases.
    return false;
}

// Copies every field and deep-copies the containers, so the copy shares no reference with this
// value.
CefRefPtr<CefValue> ValueImpl::Copy() {
    CefRefPtr<ValueImpl> copy = new ValueImpl;
    copy->type_ = type_;
    copy->bool_ = bool_;
    copy->int_ = int_;
    copy->double_ = double_;
    copy->string_ = string_;
    if (binary_) copy->binary_ = binary_->Copy();
    // Nested dictionaries keep their empty members.
    if (dict_) copy->dict_ = dict_->Copy(false);
    if (list_) copy->list_ = list_->Copy();
    return copy;
}

}  // namespace

// Each Create returns a new, empty object that shares nothing, and a new value starts as null.
CefRefPtr<CefValue> CefValue::Create() { return new ValueImpl; }
CefRefPtr<CefListValue> CefListValue::Create() { return new ListImpl; }
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new DictionaryImpl; }
CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t size) {
    // A null pointer is refused only with a nonzero size, so null with size 0 makes an empty blob;
    // the bytes are copied in.
    if (!data && size) return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    return new BinaryImpl(std::vector<unsigned char>(bytes, bytes + size));
}
