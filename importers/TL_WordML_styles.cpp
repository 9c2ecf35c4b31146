// Style holders of the WordprocessingML reader.
#include "TL_WordML_styles.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

#include "BAlloc.h"
#include "BFailure.h"
#include "BString.h"
#include "BUnicode.h"
#include "BEngine.h"
#include "BXMLUtilities.h"

#include "TL_WordML_imp.h"
#include "TL_WordML_vocab.h"
#include "TL_WordML_match.h"
#include "TL_XML_bytes.h"

// The field owns its string: the old one is released before the new value is duplicated, so value
// must not point into the string the field holds at the time of the call. A null value asks for
// the release alone.
void SetStyleString(char*& field, const char* value)
{
    XFree(field);
    if (value) {
        field = XStrDup(value);
        FAILED_NIL(field);
    }
}

// A style starts with default page, rule and form records and with index 0, which is no place in a
// table: Take and StyleAt give the real index, counted from 1. The condition is 0 for a style of
// its own and one of the kCond values for a conditional format held in another style's fSubStyles.
TStyle::TStyle(CWordMLImporter* reader, short condition)
    : fSubStyles(nullptr), fCondition(condition), fType(0), fDefault(0), fStyleId(nullptr),
      fName(nullptr), fBasedOn(nullptr), fNext(nullptr), fLink(nullptr), fIndex(0), fPriority(0),
      fFlags(0)
{
    fSubStyles = new (std::nothrow) TStyleList;
    FAILED_NIL(fSubStyles);
    DefPage(fPage, 2);
    DefRule(fRule);
    DefForm(fForm);
    // The document defaults are laid under the roots of the basedOn chains once the whole
    // styles part is known (StartFromDocDefaults): copied into every style, they would hide
    // what a derived style inherits from its base.
    (void)reader;
}

TStyle::~TStyle()
{
    deleteIf(fSubStyles);
    ClearForm(fForm);
    ClearRule(fRule);
    ClearPage(fPage);
    XFree(fStyleId);
    XFree(fName);
    XFree(fBasedOn);
    XFree(fNext);
    XFree(fLink);
}

TStyleList::TStyleList() : CArray(0, sizeof(TStyle*)) {}

// The list owns its styles, so a style handed to AddStyle and taken must not be deleted elsewhere.
TStyleList::~TStyleList()
{
    for (long i = 1; i <= fCount; i++) {
        TStyle* style = *(TStyle**)ComputeAddress(i);
        deleteIf(style);
    }
}

// A null style is ignored, and so is one past kMaxStyleConditions. Nothing tells the caller that
// the style was not taken, so a caller that must not lose it compares fCount with the limit first,
// as BuildStyle does.
void TStyleList::AddStyle(TStyle* style)
{
    if (!style || fCount >= kMaxStyleConditions) return;
    InsertElementsBefore(fCount + 1, &style, 1);
}

// The index counts from 0 here, while the array underneath counts from 1: index 0 asks for element
// 1. An index the array has no address for gives null.
TStyle* TStyleList::GetStyleByIndx(long i)
{
    void* at = ComputeAddress((int32_t)(i + 1));
    return at ? *(TStyle**)at : nullptr;
}

// The first style with the condition wins, so a second conditional format of the same type stays
// in the list but is not found through this method.
TStyle* TStyleList::GetStyleByAttr(short condition)
{
    for (long i = 1; i <= fCount; i++) {
        TStyle* style = *(TStyle**)ComputeAddress(i);
        if (style && style->fCondition == condition) return style;
    }
    return nullptr;
}

// The document defaults are kept in a style of their own, outside the array. They have no index
// and no entry, so no lookup by id can return them, and the destructor deletes them apart from the
// rest.
TStylesArray::TStylesArray() : CArray(0, sizeof(TStyle*)), fDocDefaults(nullptr)
{
    fDocDefaults = new (std::nothrow) TStyle(nullptr, 0);
    FAILED_NIL(fDocDefaults);
    SetStyleString(fDocDefaults->fName, "docDefaults");
}

TStylesArray::~TStylesArray()
{
    deleteIf(fDocDefaults);
    for (long i = 1; i <= fCount; i++) {
        TStyle* style = *(TStyle**)ComputeAddress(i);
        deleteIf(style);
    }
    for (xmlDoc* doc : fParsed) xmlFreeDoc(doc);
    XFree(fPart);
}

bool TStylesArray::IdLess::operator()(const char* a, const char* b) const { return Bstrcmp(a, b, 0) < 0; }

// Adds one slot and one entry in step, so that the style of index i stands in element i and its
// facts in fEntries[i - 1]; the third style has index 3 and entry 2. Returns 0 without taking
// anything when the id is already known, so the first style of an id wins and ownership of a
// refused style stays with the caller. The style may be null: the slot is then filled when StyleAt
// first reads it.
short TStylesArray::Take(Entry&& entry, TStyle* style)
{
    auto known = fById.lower_bound(entry.id.c_str());
    // lower_bound gives the first key not less than the id, so the id is a duplicate exactly when
    // it is not less than that key either. The same position then serves as the hint for the
    // insertion.
    if (known != fById.end() && !IdLess()(entry.id.c_str(), known->first)) return 0;
    // Both caches also remember failures, an id not found or a type without a default, and the new
    // entry may turn such an answer into a wrong one.
    fFound.clear();
    fDefaults.clear();
    fEntries.push_back(std::move(entry));
    try {
        InsertElementsBefore(fCount + 1, &style, 1);
    } catch (...) {
        // Without this the entries would be one longer than the slots, and every style added later
        // would be paired with the entry of its neighbour.
        fEntries.pop_back();
        throw;
    }
    // The key is the character data of the stored entry's own id, not of the argument, which has
    // been moved from. An entry must therefore keep its place and its id for as long as the map
    // refers to it.
    fById.emplace_hint(known, fEntries.back().id.c_str(), fCount);
    if (style) style->fIndex = fCount;
    return 1;
}

// For a style that is already read: its entry has neither an element nor a length, so StyleAt has
// nothing to read for it and returns the slot as it is. On 0 the style still belongs to the
// caller.
short TStylesArray::AddStyle(TStyle* style)
{
    if (!style || !style->fStyleId) return 0;
    Entry entry;
    entry.id = style->fStyleId;
    entry.type = style->fType;
    entry.isDefault = style->fDefault;
    return Take(std::move(entry), style);
}

// Shared by both ways of building the index, so that a style gets the same type and default flag
// whether it came from the parsed tree or from the bytes. A null argument or an unknown type word
// leaves the entry's value unchanged.
void TStylesArray::SetKind(Entry& entry, const char* type, const char* isDefault)
{
    // As BuildStyle reads them.
    if (type) {
        if (Compare(type, "paragraph") == 0) entry.type = kStyleParagraph;
        else if (Compare(type, "character") == 0) entry.type = kStyleCharacter;
        else if (Compare(type, "table") == 0) entry.type = kStyleTable;
        else if (Compare(type, "numbering") == 0 || Compare(type, "list") == 0) entry.type = kStyleNumbering;
    }
    if (isDefault) entry.isDefault = IsTrueValue(isDefault);
}

short TStylesArray::AddStyleElement(xmlNode* element)
{
    // What the table answers before the style is read: its id, type and default flag.
    short found = 0;
    const char* id = element ? GetPropAsChar(element, "styleId", found) : nullptr;
    if (!id) return 0;
    Entry entry;
    // The id is copied before the next attribute is asked for, and the type below likewise,
    // because GetPropAsChar answers out of a shared buffer. The default flag is the last one asked
    // for and can be used in place.
    entry.id = id;
    entry.element = element;
    std::string type;
    if (const char* t = GetPropAsChar(element, "type", found)) type = t;
    const char* isDefault = GetPropAsChar(element, "default", found);
    SetKind(entry, type.empty() ? nullptr : type.c_str(), isDefault);
    // The slot stays null and the entry keeps a pointer to the element, so the tree must live for
    // as long as styles may still be read from it.
    return Take(std::move(entry), nullptr);
}

// The pass over the bytes of a styles part: where each child of the root stands, and the id,
// type and default flag of each style. It reads parts written the plain way (UTF-8, no
// document type, sections or instructions, names of ASCII) and checks what it reads as the
// parser would; whatever it does not know it gives up on, and the part is parsed whole.
struct TStylesArray::Indexer {
    TStylesArray* table = nullptr;
    const char* data = nullptr;
    const char* end = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> defaults; // where each docDefaults is

    // Past the parser's depth and lengths it refuses the part; a styles part is far from them.
    static constexpr size_t kMaxDepth = 250;
    static constexpr size_t kMaxText = 1000000;
    static constexpr int kMaxAttributes = 256;

    // A name as it stands in the bytes, without a copy: at to stop is the whole name, colon the
    // separator or null. For "w:style" the colon is one past at and Length() is 7, prefix
    // included.
    struct Name {
        const char* at = nullptr;
        const char* colon = nullptr;
        const char* stop = nullptr;
        size_t Length() const { return (size_t)(stop - at); }
        bool Prefixed(const char* prefix) const
        {
            size_t n = std::strlen(prefix);
            return colon && (size_t)(colon - at) == n && std::memcmp(at, prefix, n) == 0;
        }
    };
    // The value is the raw text between the quotes, with its references still in place. Value
    // turns it into the string that is compared or stored.
    struct Attribute {
        Name name;
        const char* value = nullptr;
        const char* valueEnd = nullptr;
    };
    std::vector<std::pair<const char*, size_t>> open; // the open elements' names
    // The prefixes the root declares, then those of the child being read ("" the default).
    std::vector<std::pair<std::string, std::string>> prefixes;
    // How many of the prefixes belong to the root. Each new child cuts the list back to this
    // length, which drops the declarations of the child before it.
    size_t rootPrefixes = 0;
    // One array serves every tag, so what it holds is good until the next StartTag. Anything
    // needed later has to be copied out, as the id is into entry.
    Attribute attributes[kMaxAttributes];
    // An offset from data, or -1 between children. Closed sets it back to -1, so that a length is
    // measured once for each child.
    long at = -1; // the child of the root being passed over, and what it is
    bool isStyle = false;
    bool isDefaults = false;
    Entry entry;

    // Setting bit 0x20 folds capitals onto small letters: 'W' is 0x57 and becomes 0x77, 'w'. The
    // underscore would become 0x7F, beyond 'z', and is tested by itself.
    static bool Starts(char c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_'; }

    // A name of ASCII, with at most one colon between two parts that start as names do.
    bool ReadName(const char*& q, Name& name) const
    {
        const uint8_t* cls = xmlbytes::kNameClass.of;
        name.at = q;
        name.colon = nullptr;
        for (; q < end; q++) {
            uint8_t k = cls[(unsigned char)*q];
            if (k == xmlbytes::kNamePlain) continue;
            if (k != xmlbytes::kNameOdd) break;
            // A colon belongs to the odd class along with characters this pass does not judge. The
            // first colon is noted and reading goes on; a second one or any other odd character
            // hands the part to the parser.
            if (*q != ':' || name.colon) return false;
            name.colon = q;
        }
        name.stop = q;
        // A name that runs up to the end of the data is refused too: a tag has at least its '>' to
        // follow, so the callers may look at *q after a success. An empty name, one above 1000
        // bytes and one that starts with a digit or a dash also fail.
        if (q == end || q == name.at || q - name.at > 1000 || !Starts(*name.at)) return false;
        // "w:style" passes. "w:" fails because nothing follows the colon, and "w:1" because its
        // second part starts with a digit.
        return !name.colon || (name.colon + 1 < q && Starts(name.colon[1]));
    }

    // Texts: references, controls, UTF-8 and "]]>" as the parser takes them; only blanks
    // outside the root.
    bool Text(const char* p, const char* stop) const
    {
        if ((size_t)(stop - p) > kMaxText) return false;
        if (open.empty()) {
            for (const char* q = p; q < stop; q++)
                if (!xmlbytes::IsSpace(*q)) return false;
            return true;
        }
        const bool* special = xmlbytes::kTextBytes.special;
        bool plain = true;
        for (const char* q = p; q < stop; q++) {
            unsigned char b = (unsigned char)*q;
            // Most bytes need no more than this table lookup. Other marked bytes, apart from '&'
            // and '>', just clear plain, and the whole run is then checked once by PlainBytes
            // after the loop.
            if (!special[b]) continue;
            if (b == '&') {
                uint32_t cp;
                const char* after = xmlbytes::ReadReference(q, stop, cp);
                if (!after) return false;
                // One short of the reference's end, since the loop's own step moves on to it.
                q = after - 1;
            } else if (b == '>') {
                // "]]>" is not allowed in text. The distance from p is tested first, so that the
                // look back does not leave the run.
                if (q - p >= 2 && q[-1] == ']' && q[-2] == ']') return false;
            } else {
                plain = false;
            }
        }
        return plain || xmlbytes::PlainBytes(p, stop);
    }

    // A value as the parser hands it on: references replaced, blanks and line ends one space.
    static std::string Value(const char* v, const char* stop)
    {
        std::string out;
        out.reserve((size_t)(stop - v));
        for (const char* q = v; q < stop; q++) {
            char c = *q;
            if (c == '&') {
                uint32_t cp = 0;
                const char* after = xmlbytes::ReadReference(q, stop, cp);
                if (!after) break; // checked when the tag was read
                // A referenced character goes in as it is. A tab or line end written as a
                // reference is therefore kept, while the same character written directly becomes a
                // space below.
                AppendUTF8(out, cp);
                q = after - 1;
            } else if (c == '\r') {
                out += ' ';
                // A carriage return and line feed are one line end: "a\r\nb" gives "a b" with one
                // space, not two.
                if (q + 1 < stop && q[1] == '\n') q++;
            } else {
                out += c == '\t' || c == '\n' ? ' ' : c;
            }
        }
        return out;
    }

    // The namespace a root or child's prefix stands for, null when none is declared.
    const char* Namespace(const Name& name) const
    {
        std::string prefix = name.colon ? std::string(name.at, name.colon) : std::string();
        // Searched from the back, because the child's declarations stand behind the root's and
        // hide those of the same prefix. A default namespace declared with an empty value means
        // none, so it gives null and does not fall through to the root's.
        for (size_t i = prefixes.size(); i-- > 0;)
            if (prefixes[i].first == prefix) return prefixes[i].second.empty() ? nullptr : prefixes[i].second.c_str();
        return nullptr;
    }

    // Only the declaration at the very start, read to its end: a version 1.x, then maybe an
    // encoding, UTF-8 (any other is the parser's), and a standalone flag.
    static bool Declaration(const char* p, const char* stop)
    {
        // Seven bytes are "<?xml" and "?>". With fewer, last would lie before the end of the
        // opening word.
        if (stop - p < 7 || std::memcmp(p, "<?xml", 5) != 0) return false;
        const char* q = p + 5;
        const char* last = stop - 2; // its "?>"
        auto blanks = [&] {
            const char* from = q;
            while (q < last && xmlbytes::IsSpace(*q)) q++;
            return q > from;
        };
        // Reads name, '=' and a quoted value, with blanks allowed around the sign. On failure q
        // goes back to where it stood, so the caller can try another name there; on success it is
        // just past the closing quote.
        auto pair = [&](const char* name, std::string& value) {
            const char* from = q;
            size_t n = std::strlen(name);
            if ((size_t)(last - q) < n || std::memcmp(q, name, n) != 0) return false;
            q += n;
            blanks();
            if (q == last || *q != '=') return (q = from), false;
            q++;
            blanks();
            if (q == last || (*q != '"' && *q != '\'')) return (q = from), false;
            const char* close = (const char*)std::memchr(q + 1, *q, (size_t)(last - q - 1));
            if (!close) return (q = from), false;
            value.assign(q + 1, close);
            q = close + 1;
            return true;
        };
        std::string version, encoding, standalone;
        if (!blanks() || !pair("version", version)) return false;
        // "1." followed by one or more digits: "1.0" and "1.1" pass, "1." is too short and "1.0a"
        // has a letter where a digit is wanted.
        if (version.size() < 3 || version.compare(0, 2, "1.") != 0 ||
            version.find_first_not_of("0123456789", 2) != std::string::npos)
            return false;
        const char* before = q;
        if (blanks() && pair("encoding", encoding)) {
            auto is = [&](const char* name) {
                return encoding.size() == std::strlen(name) && strncasecmp(encoding.data(), name, encoding.size()) == 0;
            };
            if (!is("UTF-8") && !is("UTF8")) return false;
            before = q;
        }
        // When no encoding follows, the blanks before the next word are already consumed. Going
        // back to before gives them to the standalone test, which demands a blank of its own;
        // without this, a version followed directly by standalone would be refused.
        q = before;
        if (blanks() && pair("standalone", standalone)) {
            if (standalone != "yes" && standalone != "no") return false;
        } else {
            q = before;
        }
        blanks();
        return q == last;
    }

    // The start tag at p; past it, or null.
    const char* StartTag(const char* p)
    {
        const char* q = p + 1;
        Name element;
        if (!ReadName(q, element) || element.Prefixed("xmlns")) return nullptr;
        const size_t depth = open.size();
        if (depth >= kMaxDepth) return nullptr;
        if (depth <= 1) prefixes.resize(depth == 0 ? 0 : rootPrefixes);
        int count = 0;
        bool empty = false;
        const bool* special = xmlbytes::kValueBytes.special;
        for (;;) {
            const char* blank = q;
            while (q < end && xmlbytes::IsSpace(*q)) q++;
            if (q == end) return nullptr;
            if (*q == '>') break;
            if (*q == '/') {
                if (q + 1 == end || q[1] != '>') return nullptr;
                empty = true;
                q++;
                break;
            }
            // An attribute needs a blank before it, and q has not moved when there was none. The
            // count is tested here as well, before the next place in the array is taken.
            if (q == blank || count == kMaxAttributes) return nullptr;
            Attribute& a = attributes[count];
            if (!ReadName(q, a.name)) return nullptr;
            while (q < end && xmlbytes::IsSpace(*q)) q++;
            if (q == end || *q != '=') return nullptr;
            q++;
            while (q < end && xmlbytes::IsSpace(*q)) q++;
            if (q == end || (*q != '"' && *q != '\'')) return nullptr;
            const char quote = *q;
            const char* v = ++q;
            bool plain = true;
            for (; q < end && *q != quote; q++) {
                unsigned char b = (unsigned char)*q;
                if (!special[b]) continue;
                if (b == '<') return nullptr;
                if (b == '&') {
                    uint32_t cp;
                    const char* after = xmlbytes::ReadReference(q, end, cp);
                    // The reference is read against the end of the data, not of the value, whose
                    // end is not known yet. A quote inside what was read means that the value
                    // ended within the reference, as in "&am", so the tag is not well formed.
                    if (!after || (const char*)std::memchr(q, quote, (size_t)(after - q))) return nullptr;
                    q = after - 1;
                } else {
                    plain = false;
                }
            }
            if (q == end || (size_t)(q - v) > kMaxText || (!plain && !xmlbytes::PlainBytes(v, q))) return nullptr;
            a.value = v;
            a.valueEnd = q++;
            if (q == end || (!xmlbytes::IsSpace(*q) && *q != '>' && *q != '/')) return nullptr;
            const size_t length = a.name.Length();
            // An attribute given twice is an error to the parser. Names are compared whole, so
            // "w:type" and "type" may stand side by side. The cost is quadratic, but
            // kMaxAttributes bounds it.
            for (int k = 0; k < count; k++)
                if (attributes[k].name.Length() == length && std::memcmp(attributes[k].name.at, a.name.at, length) == 0)
                    return nullptr;
            count++;
            // Namespace declarations below the children of the root need no record: the pass
            // resolves prefixes just for the root's children and their attributes.
            if (depth > 1) continue;
            if (length == 5 && std::memcmp(a.name.at, "xmlns", 5) == 0) {
                prefixes.emplace_back(std::string(), Value(a.value, a.valueEnd));
            } else if (a.name.Prefixed("xmlns")) {
                // A prefix, unlike the default namespace, cannot be declared with an empty value.
                if (a.value == a.valueEnd) return nullptr;
                prefixes.emplace_back(std::string(a.name.colon + 1, a.name.stop), Value(a.value, a.valueEnd));
            }
        }
        const char* gt = q;
        // Names are resolved from here on and not inside the loop, because a declaration may come
        // after the attribute or element name that uses it in the same tag.
        if (depth == 0) {
            rootPrefixes = prefixes.size();
            if (empty) {
                table->fRootTag.clear(); // a root without children has no styles to index
            } else {
                // The tag is kept from its '<' to its '>' with all its declarations. Parse puts it
                // before the text of a single child, so that the child's prefixes mean the same
                // there as in the part.
                table->fRootTag.assign(p, (size_t)(gt + 1 - p));
                table->fRootName.assign(element.at, element.Length());
            }
        } else if (depth == 1) {
            at = p - data;
            bool word = NamespaceOfURI(Namespace(element)) == kNsW;
            const char* local = element.colon ? element.colon + 1 : element.at;
            std::string name(local, element.stop);
            isStyle = word && wordml::SameName(name.c_str(), "style");
            isDefaults = word && wordml::SameName(name.c_str(), "docDefaults");
            entry = Entry();
            if (isStyle) {
                const Attribute *id = nullptr, *type = nullptr, *isDefault = nullptr;
                for (int k = 0; k < count; k++) {
                    const Name& n = attributes[k].name;
                    // Declarations are passed over first. Without this, a prefix that happened to
                    // be called "type", as in xmlns:type, would be taken for the attribute of that
                    // name.
                    if (n.Prefixed("xmlns") || (n.Length() == 5 && std::memcmp(n.at, "xmlns", 5) == 0)) continue;
                    // The parser names a value of an undeclared prefix by its whole name.
                    if (n.colon && !n.Prefixed("xml") && !Namespace(n)) continue;
                    const char* l = n.colon ? n.colon + 1 : n.at;
                    auto is = [&](const char* s) {
                        size_t len = std::strlen(s);
                        return (size_t)(n.stop - l) == len && std::memcmp(l, s, len) == 0;
                    };
                    if (is("styleId")) id = &attributes[k];
                    else if (is("type")) type = &attributes[k];
                    else if (is("default")) isDefault = &attributes[k];
                }
                // A style without an id cannot be asked for, so it gets no entry, as in
                // AddStyleElement.
                isStyle = id != nullptr;
                if (id) entry.id = Value(id->value, id->valueEnd);
                std::string t = type ? Value(type->value, type->valueEnd) : std::string();
                std::string d = isDefault ? Value(isDefault->value, isDefault->valueEnd) : std::string();
                SetKind(entry, type ? t.c_str() : nullptr, isDefault ? d.c_str() : nullptr);
            }
        }
        // The element was not pushed, so open already has the size it would have after an end tag,
        // which is what Closed measures by.
        if (empty) return Closed(gt) ? gt + 1 : nullptr;
        open.emplace_back(element.at, element.Length());
        return gt + 1;
    }

    // The end tag at p, which must close the open element; past it, or null.
    const char* EndTag(const char* p)
    {
        if (open.empty()) return nullptr;
        const auto& name = open.back();
        const char* q = p + 2;
        // The test leaves room for at least one byte after the name, so the scan for '>' starts
        // inside the data.
        if ((size_t)(end - q) <= name.second || std::memcmp(q, name.first, name.second) != 0) return nullptr;
        q += name.second;
        while (q < end && xmlbytes::IsSpace(*q)) q++;
        // This also settles names that merely begin alike: with "w:style" open, "</w:styles>"
        // matches its seven bytes but then shows an 's' instead of '>', and is refused.
        if (q == end || *q != '>') return nullptr;
        open.pop_back();
        return Closed(q) ? q + 1 : nullptr;
    }

    // An element ended at gt, its '>', at the depth open stands at.
    bool Closed(const char* gt)
    {
        // A size of 1 after the pop means that the root alone is open, so the element that ended
        // was its child. Ends deeper inside a child and the end of the root itself pass through
        // here without effect.
        if (open.size() != 1 || at < 0) return true;
        // From the '<' of the child up to and including its '>': a child at offset 100 whose last
        // '>' is at offset 149 has length 50. IndexPart limits the data to INT32_MAX bytes, so
        // offset and length fit 32 bits.
        uint32_t length = (uint32_t)(gt + 1 - data - at);
        if (isStyle) {
            entry.from = (uint32_t)at;
            entry.length = length;
            // A second style with a known id is refused by Take and so leaves no trace in the
            // index: the first one stands.
            table->Take(std::move(entry), nullptr);
        } else if (isDefaults) {
            defaults.emplace_back((uint32_t)at, length);
        }
        at = -1;
        return true;
    }

    // Goes through the data once, from markup to markup. Any false means that this pass cannot
    // vouch for the part, not that the part is bad; entries taken up to then are removed by
    // IndexPart.
    bool Run()
    {
        const char* p = data;
        if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        bool start = true, rootSeen = false, rootClosed = false;
        while (p < end) {
            if (*p != '<') {
                const char* lt = (const char*)std::memchr(p, '<', (size_t)(end - p));
                const char* stop = lt ? lt : end;
                if (!Text(p, stop)) return false;
                p = stop;
                start = false;
                continue;
            }
            if (end - p < 2) return false;
            const char c = p[1];
            if (c == '?') {
                // start holds just for the first thing after an optional byte order mark.
                // Instructions elsewhere, and a declaration after so much as a blank, are left to
                // the parser.
                const char* close = start ? Find(p + 2, "?>") : nullptr;
                if (!close || !Declaration(p, close + 2)) return false;
                p = close + 2;
            } else if (c == '!') {
                // Comments; a document type or a section is the parser's.
                if (end - p < 4 || p[2] != '-' || p[3] != '-') return false;
                // The first "--" must be the one that closes the comment, as two dashes are not
                // allowed inside. So dashes[2] is checked instead of searching on for "-->".
                const char* dashes = Find(p + 4, "--");
                if (!dashes || dashes + 2 == end || dashes[2] != '>' || !xmlbytes::PlainBytes(p + 4, dashes)) return false;
                p = dashes + 3;
            } else if (c == '/') {
                p = EndTag(p);
                if (!p) return false;
                if (open.empty()) rootClosed = true;
            } else {
                // A document has one root. A start tag after its end would otherwise be read as a
                // second one and replace the root tag already stored.
                if (rootClosed) return false;
                rootSeen = true;
                p = StartTag(p);
                if (!p) return false;
                if (open.empty()) rootClosed = true;
            }
            start = false;
        }
        // Data that stops early, with elements still open, or that holds no element at all fails
        // here.
        return rootSeen && rootClosed;
    }

    const char* Find(const char* from, const char* what) const
    {
        size_t n = std::strlen(what);
        // The step q++ moves past a first character that did not begin the whole pattern; memchr
        // then jumps to the next candidate.
        for (const char* q = from; q + n <= end; q++) {
            q = (const char*)std::memchr(q, what[0], (size_t)(end - q));
            if (!q || q + n > end) return nullptr;
            if (std::memcmp(q, what, n) == 0) return q;
        }
        return nullptr;
    }
};

// Takes data over in every case: on success it stays in fPart until the destructor, on failure it
// is freed before the return, so the caller must not touch it afterwards. It needs an empty table.
// On success the table knows all styles without having parsed one, and docDefaults holds elements
// that belong to documents in fParsed.
bool TStylesArray::IndexPart(char* data, uint32_t length, std::vector<xmlNode*>& docDefaults)
{
    docDefaults.clear();
    if (!data || length == 0 || length > (uint32_t)INT32_MAX || fCount != 0 || fPart) {
        XFree(data);
        return false;
    }
    Indexer ix;
    ix.table = this;
    ix.data = data;
    ix.end = data + length;
    bool ok = false;
    try {
        ok = ix.Run();
    } catch (...) {
        ok = false; // the whole parse meets the same want of memory, and says it
    }
    fPart = data;
    // The defaults are parsed at once, unlike the styles, because every root style of a basedOn
    // chain is laid over them. If one of them cannot be parsed, the whole index is given up.
    for (size_t i = 0; ok && i < ix.defaults.size(); i++) {
        xmlNode* d = Parse(ix.defaults[i].first, ix.defaults[i].second);
        if (d) docDefaults.push_back(d);
        else ok = false;
    }
    if (!ok) {
        // Back as it was: the whole parse reads the part.
        for (long i = fCount; i >= 1; i--) DeleteElementsAt((int32_t)i, 1);
        // The slots removed above held null pointers, as the pass takes no built style, so there
        // is nothing to delete. Map and entries go together, because the map's keys point into the
        // entries.
        fEntries.clear();
        fById.clear();
        fFound.clear();
        fDefaults.clear();
        for (xmlDoc* doc : fParsed) xmlFreeDoc(doc);
        fParsed.clear();
        XFree(fPart);
        fPart = nullptr;
        fRootTag.clear();
        docDefaults.clear();
    }
    return ok;
}

// Makes a small document of one child: the stored root tag, the child's bytes, and an end tag with
// the root's name. For a root "w:styles" that is its start tag, one "w:style" element and
// "</w:styles>". The document goes into fParsed and lives as long as the table, so the returned
// element may be kept.
xmlNode* TStylesArray::Parse(uint32_t from, uint32_t length)
{
    if (!fPart || fRootTag.empty()) return nullptr;
    std::string text;
    // The 3 counts the "</" and ">" around the root's name.
    text.reserve(fRootTag.size() + length + fRootName.size() + 3);
    text += fRootTag;
    text.append(fPart + from, length);
    text += "</" + fRootName + ">";
    xmlDoc* doc = nullptr;
    if (ParseXMLMemory(text.data(), (unsigned long)text.size(), doc) != 0 || !doc) return nullptr;
    fParsed.push_back(doc);
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root) return nullptr;
    // Keys a document brings along would let two records share one.
    CWordMLImporter::ForgetUniqueTags(root);
    for (xmlNode* n = root->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

// Gives the index from 1, or -1 for a null or unknown id. It neither reads the style nor marks it
// as used, so it suits questions that must have no effect, such as HasStyle. Misses are cached as
// well as hits.
long TStylesArray::Find(const char* id)
{
    if (!id) return -1;
    auto known = fFound.find(id);
    if (known != fFound.end()) return known->second;
    auto it = fById.find(id);
    long index = it == fById.end() ? -1 : it->second;
    fFound.emplace(id, index);
    return index;
}

bool TStylesArray::HasStyle(const char* id) { return Find(id) > 0; }

// Gives the style of an index and reads it on the first request. The result may be null for a
// known index: when its text does not parse, when it is being read further up the stack, or when
// the nesting limit is reached. In the last two cases a later call can still succeed, so null is
// not to be remembered as an answer.
TStyle* TStylesArray::StyleAt(long index)
{
    void* at = index >= 1 ? ComputeAddress((int32_t)index) : nullptr;
    if (!at) return nullptr;
    TStyle* style = *(TStyle**)at;
    Entry& entry = fEntries[(size_t)(index - 1)];
    // Reading a style may read the styles its properties name, and those theirs: a chain
    // deeper than a basedOn chain may be is not followed, so no part can exhaust the stack.
    if (style || (!entry.element && !entry.length) || !fReader || entry.reading || fNesting >= kMaxStyleChain)
        return style;
    if (!entry.element) {
        entry.element = Parse(entry.from, entry.length);
        entry.length = 0; // parsed once, whatever came of it
        if (!entry.element) return nullptr;
    }
    // A style that its own properties name is not there yet, as while it was read.
    entry.reading = true;
    fNesting++;
    try {
        style = fReader->ReadStyleElement(entry.element);
    } catch (...) {
        // The mark and the nesting count are put back on a failure too. Left set, the style would
        // look unread for good, and each failure would bring the nesting limit nearer.
        entry.reading = false;
        fNesting--;
        throw;
    }
    entry.reading = false;
    fNesting--;
    if (!style) return nullptr;
    // The slot is addressed anew below instead of through at, which was taken before the reader
    // ran and possibly read other styles.
    style->fIndex = index;
    *(TStyle**)ComputeAddress((int32_t)index) = style;
    return style;
}

TStyle* TStylesArray::GetStyle(const char* id) { return StyleAt(Find(id)); }

bool TStylesArray::IsUsed(long index) const
{
    return index >= 1 && index <= (long)fEntries.size() && fEntries[(size_t)(index - 1)].used;
}

// The first style in document order that has the type and the default flag. The answer, null
// included, is cached until Take adds another entry. The pointer is to the entry's own id and is
// not to be freed.
const char* TStylesArray::GetDefStyle(short type)
{
    auto known = fDefaults.find(type);
    if (known != fDefaults.end()) return known->second;
    const char* id = nullptr;
    for (const Entry& e : fEntries)
        if (e.type == type && e.isDefault == 1) {
            id = e.id.c_str();
            break;
        }
    fDefaults.emplace(type, id);
    return id;
}

// Besides giving the index, this marks the style as used, which is what gets it into the engine's
// table. Code that writes an index into a record should come through here; code that just wants to
// know whether a style exists should use HasStyle.
long TStylesArray::GetStyleIndx(const char* id)
{
    long index = Find(id);
    if (index >= 1) Use(index);
    return index >= 1 ? index : -1;
}

void TStylesArray::Use(long index)
{
    if (index < 1 || index > (long)fEntries.size()) return;
    Entry& entry = fEntries[(size_t)(index - 1)];
    if (entry.used) return;
    // Set before the reader is told. Handing a style over asks for the indexes of its relatives,
    // and when two styles name each other the mark ends the circle.
    entry.used = true;
    if (fReader) fReader->StyleUsed(index);
}

// ---------------------------------------------------------------------------------
// Laying one record over another, field by field under the source's change bits

namespace {

// Where a field lies in its record and how many bytes it takes, so that one loop can copy fields
// of any type.
struct Field {
    size_t offset;
    size_t size;
};

#define FIELD(T, f) {offsetof(T, f), sizeof(((T*)nullptr)->f)}

// The position in this table is the number of the field's change bit, and the same holds for the
// tables below. A field added, removed or moved here without the matching constant makes LayOver
// copy the wrong bytes for all bits after it.
const Field kFormFields[kFormFieldCount] = {
    FIELD(XForm, styleTag), FIELD(XForm, txtCode), FIELD(XForm, txtLangVal), FIELD(XForm, txtLangEa),
    FIELD(XForm, txtLangCs), FIELD(XForm, txtHint), FIELD(XForm, txtFontAscii), FIELD(XForm, txtFontHAnsi),
    FIELD(XForm, txtFontEa), FIELD(XForm, txtFontCs), FIELD(XForm, txtBidi), FIELD(XForm, txtSize),
    FIELD(XForm, txtSizeCs), FIELD(XForm, txtFace), FIELD(XForm, txtFaceCs), FIELD(XForm, txtRate),
    FIELD(XForm, txtBase), FIELD(XForm, txtFore), FIELD(XForm, txtBack), FIELD(XForm, txtKern),
    FIELD(XForm, txtFill), FIELD(XForm, txtType), FIELD(XForm, txtData), FIELD(XForm, picRect),
    FIELD(XForm, picData), FIELD(XForm, borderType), FIELD(XForm, border), FIELD(XForm, shadingType),
    FIELD(XForm, shading), FIELD(XForm, txtSpacing), FIELD(XForm, underlineEffect),
    FIELD(XForm, blinkingEffect), FIELD(XForm, underlineColor), FIELD(XForm, noProof),
    FIELD(XForm, revision), FIELD(XForm, fieldType), FIELD(XForm, field), FIELD(XForm, ffData),
    FIELD(XForm, cellStyle),
};

const Field kRuleFields[kRuleFieldCount] = {
    FIELD(XRule, styleTag), FIELD(XRule, language), FIELD(XRule, direction), FIELD(XRule, justification),
    FIELD(XRule, indentLeft), FIELD(XRule, indentLeftCh), FIELD(XRule, indentFirst),
    FIELD(XRule, indentFirstCh), FIELD(XRule, indentRight), FIELD(XRule, indentRightCh),
    FIELD(XRule, indentHanging), FIELD(XRule, indentHangingCh), FIELD(XRule, leading),
    FIELD(XRule, spaceBefore), FIELD(XRule, spaceAfter), FIELD(XRule, leadingUnit),
    FIELD(XRule, spaceBeforeUnit), FIELD(XRule, spaceAfterUnit), FIELD(XRule, contextualSpacing),
    FIELD(XRule, cellOfRow), FIELD(XRule, lastCellOfRow), FIELD(XRule, vertical), FIELD(XRule, backward),
    FIELD(XRule, rotated), FIELD(XRule, borderType), FIELD(XRule, borderDistanceFromText),
    FIELD(XRule, outlineLevelOrSubdocument), FIELD(XRule, keepandPageBreak), FIELD(XRule, forceNumbering),
    FIELD(XRule, shadingType), FIELD(XRule, shading), FIELD(XRule, borderTop), FIELD(XRule, borderLeft),
    FIELD(XRule, borderBottom), FIELD(XRule, borderRight), FIELD(XRule, borderBetween),
    FIELD(XRule, frameType), FIELD(XRule, frame), FIELD(XRule, level), FIELD(XRule, tabs),
    FIELD(XRule, rows),
};

const Field kPageFields[kPageFieldCount] = {
    FIELD(XPage, styleTag), FIELD(XPage, pageWidth), FIELD(XPage, pageHeight), FIELD(XPage, leftMargin),
    FIELD(XPage, topMargin), FIELD(XPage, rightMargin), FIELD(XPage, bottomMargin), FIELD(XPage, direction),
    FIELD(XPage, orientation), FIELD(XPage, margination), FIELD(XPage, columns),
    FIELD(XPage, spaceBetweenColumns), FIELD(XPage, lineBetweenColumns), FIELD(XPage, notEqualWidthColumns),
    FIELD(XPage, columnsDesc), FIELD(XPage, gutter), FIELD(XPage, rtlGutter), FIELD(XPage, headers),
    FIELD(XPage, headerEdge), FIELD(XPage, footerEdge), FIELD(XPage, textFlow), FIELD(XPage, footnote),
    FIELD(XPage, endnote), FIELD(XPage, lineNumber), FIELD(XPage, pageNumber), FIELD(XPage, borderType),
    FIELD(XPage, borderTop), FIELD(XPage, borderLeft), FIELD(XPage, borderBottom), FIELD(XPage, borderRight),
    FIELD(XPage, borderArt), FIELD(XPage, borderMarginMeasurement), FIELD(XPage, borderOptions),
    FIELD(XPage, textVerticalAlignment), FIELD(XPage, mirrorMargins), FIELD(XPage, titlePage),
};

// Table and row fields of the table-row record, bits 0 to 32.
const Field kRowsFields[kRowsHeader + 1] = {
    FIELD(XRows, styleTag), FIELD(XRows, tblGrid), FIELD(XRows, tblpPr), FIELD(XRows, tblOverlap),
    FIELD(XRows, tblRtl), FIELD(XRows, bidiVisual), FIELD(XRows, tblStyleRowBandSize),
    FIELD(XRows, tblStyleColBandSize), FIELD(XRows, tblW), FIELD(XRows, jc), FIELD(XRows, tblCellSpacing),
    FIELD(XRows, tblInd), FIELD(XRows, tblBorders.top), FIELD(XRows, tblBorders.left),
    FIELD(XRows, tblBorders.bottom), FIELD(XRows, tblBorders.right), FIELD(XRows, tblBorders.insideH),
    FIELD(XRows, tblBorders.insideV), FIELD(XRows, shd), FIELD(XRows, tblLayout),
    FIELD(XRows, tblCellMar.top), FIELD(XRows, tblCellMar.left), FIELD(XRows, tblCellMar.bottom),
    FIELD(XRows, tblCellMar.right), FIELD(XRows, tblLook), FIELD(XRows, divId), FIELD(XRows, gridBefore),
    FIELD(XRows, gridAfter), FIELD(XRows, wBefore), FIELD(XRows, wAfter), FIELD(XRows, cantSplit),
    FIELD(XRows, trHeight), FIELD(XRows, tblHeader),
};

// Cell fields, bits 33 to 51.
const Field kCellFields[kCellVAlign - kCellWidth + 1] = {
    FIELD(XRow, tcW), FIELD(XRow, gridSpan), FIELD(XRow, hmerge), FIELD(XRow, vmerge),
    FIELD(XRow, tcBorders.top), FIELD(XRow, tcBorders.left), FIELD(XRow, tcBorders.bottom),
    FIELD(XRow, tcBorders.right), FIELD(XRow, tcBorders.insideH), FIELD(XRow, tcBorders.insideV),
    FIELD(XRow, shd), FIELD(XRow, noWrap), FIELD(XRow, tcMar.top), FIELD(XRow, tcMar.left),
    FIELD(XRow, tcMar.bottom), FIELD(XRow, tcMar.right), FIELD(XRow, textFlow), FIELD(XRow, tcFitText),
    FIELD(XRow, vAlign),
};

#undef FIELD

// Copies bytes, not what they point to: after a pointer field is laid over, both records refer to
// the same data. That is why the picture, which has one owner, is kept out of these copies.
void CopyField(void* target, const void* source, const Field& f)
{
    std::memmove((char*)target + f.offset, (const char*)source + f.offset, f.size);
}

// Lays the fields whose bits the source has set, from first to last inclusive, and sets the same
// bits in the target, so the target can be a source in turn. A field without its bit leaves the
// target's value alone. The bit named by skip is left out altogether: neither field nor mark is
// passed on.
void LayOver(void* target, uint64_t* targetBits, const void* source, const uint64_t* sourceBits,
             const Field* fields, long first, long last, long skip = -1)
{
    for (long bit = first; bit <= last; bit++) {
        if (bit == skip || !BbitTst(sourceBits, bit)) continue;
        CopyField(target, source, fields[bit]);
        BbitSet(targetBits, bit);
    }
}

// A style's run fields over target: the face bits the style names replace target's, the
// others stay.
void LayFaces(XForm& target, uint32_t face, uint32_t faceCs, const XForm& source, uint32_t mask, uint32_t maskCs)
{
    // With a face of 3, a mask of 2 and a source value of 0 the result is 1: the bit the style
    // names is turned off, the other one is kept. face is the value from before the style's fields
    // were copied, because target.txtFace may have been overwritten by then.
    if (BbitTst(&source.changeBits, kFormTxtFace)) target.txtFace = (face & ~mask) | (source.txtFace & mask);
    if (BbitTst(&source.changeBits, kFormTxtFaceCs))
        target.txtFaceCs = (faceCs & ~maskCs) | (source.txtFaceCs & maskCs);
}

// The conditions of the conditional formats, in the order they are laid over a cell: the
// whole table, the bands, then the first and last columns and rows, the corners last, so
// that the narrower format wins.
const short kCellConditions[] = {kCondWholeTable, kCondBand1Vert, kCondBand2Vert, kCondBand1Horz,
                                 kCondBand2Horz,  kCondLastCol,   kCondFirstCol,  kCondLastRow,
                                 kCondFirstRow,   kCondNeCell,    kCondNwCell,    kCondSeCell,
                                 kCondSwCell};

} // namespace

void CWordMLImporter::ApplySectionChanges(XPage& target, XPage& source)
{
    LayOver(&target, &target.changeBits, &source, &source.changeBits, kPageFields, 0, kPageFieldCount - 1);
}

void CWordMLImporter::ApplyParagraphChanges(XRule& target, XRule& source)
{
    LayOver(&target, &target.changeBits, &source, &source.changeBits, kRuleFields, 0, kRuleFieldCount - 1);
}

void CWordMLImporter::ApplyRunChanges(XForm& target, XForm& source)
{
    // These belong to a run's own content and are not passed on by a style, neither the value nor
    // the bit. The loop also ends at kFormFfData, so the cell style listed behind it in
    // kFormFields is not laid either.
    static const long kNotInherited[] = {kFormTxtCode, kFormTxtBidi, kFormTxtFill, kFormTxtData};
    for (long bit = 0; bit <= kFormFfData; bit++) {
        if (!BbitTst(&source.changeBits, bit)) continue;
        bool skip = false;
        for (long n : kNotInherited) skip = skip || n == bit;
        if (skip) continue;
        // The picture stays with the record that owns it: a second owner would free it twice.
        if (bit != kFormPicData) CopyField(&target, &source, kFormFields[bit]);
        BbitSet(&target.changeBits, bit);
    }
}

// Lays a style's run fields in two steps: ApplyRunChanges copies whole fields, then LayFaces
// rebuilds the face words from the values saved here, which the copy has replaced. The style's
// change bits are narrowed for the duration and put back at the end, so style has to be writable
// although it comes out unchanged.
void CWordMLImporter::ApplyStyleRun(XForm& target, TStyle& style, bool ownOnly)
{
    const uint32_t face = target.txtFace, faceCs = target.txtFaceCs;
    // Only the style's own fields where the record already holds the defaults under
    // something they must not hide (the paragraph's style, a table style).
    const uint64_t bits = style.fForm.changeBits;
    // An example: the defaults set size and font, a root style sets the size alone. After
    // StartFromDocDefaults its form has both bits, but fOwnFormBits has the size alone. Masked,
    // the style changes the size and leaves the font that the record got from elsewhere.
    if (ownOnly || fStyledCell) style.fForm.changeBits &= style.fOwnFormBits;
    ApplyRunChanges(target, style.fForm);
    LayFaces(target, face, faceCs, style.fForm, style.fFaceMask, style.fFaceCsMask);
    style.fForm.changeBits = bits;
}

void CWordMLImporter::ApplyStyleParagraph(XRule& target, TStyle& style)
{
    const uint64_t bits = style.fRule.changeBits;
    if (fStyledCell) style.fRule.changeBits &= style.fOwnRuleBits;
    ApplyParagraphChanges(target, style.fRule);
    style.fRule.changeBits = bits;
}

// The mask is the change bits of a whole row record, in which the cell bits follow the row bits;
// kCellFields starts at the first cell bit, hence the subtraction. With the bits at 33 to 51,
// gridSpan has bit 34 and is field 1. No bit is set in the target.
void CWordMLImporter::ApplyRowChanges(uint64_t mask, XRow& target, XRow& source)
{
    for (long bit = kCellWidth; bit <= kCellVAlign; bit++)
        if (BbitTst(&mask, bit)) CopyField(&target, &source, kCellFields[bit - kCellWidth]);
}

void CWordMLImporter::ApplyTableChanges(XRows& target, XRows& source)
{
    LayOver(&target, &target.changeBits, &source, &source.changeBits, kRowsFields, 0, kRowsHeader);
    if (BbitTst(&source.changeBits, kRowsCellCount)) {
        target.rows = source.rows;
        BbitSet(&target.changeBits, kRowsCellCount);
    }
    // The cells go over as one block, not field by field: a source that has this bit replaces
    // every cell of the target. The default cell is then merged by its own bits.
    if (BbitTst(&source.changeBits, kRowsCells)) {
        std::memmove(target.cells, source.cells, sizeof target.cells);
        BbitSet(&target.changeBits, kRowsCells);
    }
    ApplyRowChanges(source.changeBits, target.defRow, source.defRow);
}

// ---------------------------------------------------------------------------------
// Style chains

int CWordMLImporter::StyleChain(const char* id, TStyle** chain)
{
    // Walked from the named style to its root; a style met again ends a cycle of basedOn
    // references, and the chain is stored root first.
    int n = 0;
    if (!fStyles) return 0;
    TStyle* style = fStyles->GetStyle(id);
    while (style && n < kMaxStyleChain) {
        bool seen = false;
        for (int i = 0; i < n && !seen; i++) seen = chain[i] == style;
        if (seen) break;
        chain[n++] = style;
        style = fStyles->GetStyle(style->fBasedOn);
    }
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        TStyle* t = chain[i];
        chain[i] = chain[j];
        chain[j] = t;
    }
    return n;
}

// Puts the document defaults under a style that has no known base. Derived styles must not go
// through here, or the defaults would cover what their base sets. The style's own change bits are
// saved first, since after the merge they can no longer be told from those of the defaults.
void CWordMLImporter::StartFromDocDefaults(TStyle* style)
{
    if (!style || !fStyles || !fStyles->fDocDefaults || style == fStyles->fDocDefaults) return;
    // A table style is laid over paragraphs that already start from the defaults and the
    // default paragraph style: the defaults laid again would hide that style.
    if (style->fType == kStyleTable) return;
    TStyle* defaults = fStyles->fDocDefaults;
    style->fOwnFormBits = style->fForm.changeBits;
    style->fOwnRuleBits = style->fRule.changeBits;
    // The style's own fields, all of them, laid over a copy of the defaults.
    XPage page = defaults->fPage;
    LayOver(&page, &page.changeBits, &style->fPage, &style->fPage.changeBits, kPageFields, 0, kPageFieldCount - 1);
    style->fPage = page;
    auto* rule = new (std::nothrow) XRule(defaults->fRule);
    FAILED_NIL(rule);
    LayOver(rule, &rule->changeBits, &style->fRule, &style->fRule.changeBits, kRuleFields, 0, kRuleFieldCount - 1);
    style->fRule = *rule;
    delete rule;
    XForm form = defaults->fForm;
    // The defaults' picture must not get a second owner. The style's own pointer is skipped by
    // LayOver and put back afterwards, so the style goes on owning exactly what it owned.
    form.picData = nullptr;
    LayOver(&form, &form.changeBits, &style->fForm, &style->fForm.changeBits, kFormFields, 0, kFormFieldCount - 1,
            kFormPicData);
    form.picData = style->fForm.picData;
    LayFaces(form, defaults->fForm.txtFace, defaults->fForm.txtFaceCs, style->fForm, style->fFaceMask,
             style->fFaceCsMask);
    style->fForm = form;
    // The style now answers for the face bits of the defaults as well as its own. With masks 1 and
    // 2 the result is 3; with the old mask, LayFaces would leave the default's bit out when the
    // style is applied.
    style->fFaceMask |= defaults->fFaceMask;
    style->fFaceCsMask |= defaults->fFaceCsMask;
}

// With flag 1 the fields are laid but the record keeps its style tag. Otherwise the tag becomes
// the index of the named style, or -1 if unknown, and asking for that index marks the style as
// used. The flag means the same in the other Apply methods that take it.
void CWordMLImporter::ApplySectionStyle(const char* id, XPage& page, short flag)
{
    if (flag != 1) page.styleTag = fStyles ? fStyles->GetStyleIndx(id) : -1;
    TStyle* chain[kMaxStyleChain];
    int n = StyleChain(id, chain);
    for (int i = 0; i < n; i++) ApplySectionChanges(page, chain[i]->fPage);
}

// A paragraph style also carries page and run fields, so all three records are brought up to date,
// from the root of the chain down to the named style.
void CWordMLImporter::ApplyParagraphStyle(const char* id, XPage& page, XRule& rule, XForm& form, short flag)
{
    if (flag != 1) rule.styleTag = fStyles ? fStyles->GetStyleIndx(id) : -1;
    TStyle* chain[kMaxStyleChain];
    int n = StyleChain(id, chain);
    for (int i = 0; i < n; i++) {
        ApplySectionChanges(page, chain[i]->fPage);
        ApplyStyleParagraph(rule, *chain[i]);
        ApplyStyleRun(form, *chain[i]);
    }
}

void CWordMLImporter::ApplyRunStyle(const char* id, XForm& form, short flag)
{
    if (flag != 1) form.styleTag = fStyles ? fStyles->GetStyleIndx(id) : -1;
    TStyle* chain[kMaxStyleChain];
    int n = StyleChain(id, chain);
    // A run starts from the defaults and its paragraph's style: a character style adds its
    // own fields, the defaults laid under its root would hide the paragraph style's.
    for (int i = 0; i < n; i++) ApplyStyleRun(form, *chain[i], true);
}

// The style's paragraph fields are laid directly and not through ApplyStyleParagraph, since
// StartFromDocDefaults leaves table styles without the defaults and there is nothing to mask. The
// row record travels inside the rule, as rule.rows, and is merged into rows separately.
void CWordMLImporter::ApplyTableStyle(const char* id, XRule& rule, XForm& form, XRows& rows, short flag)
{
    if (flag != 1) rows.styleTag = fStyles ? fStyles->GetStyleIndx(id) : -1;
    TStyle* chain[kMaxStyleChain];
    int n = StyleChain(id, chain);
    for (int i = 0; i < n; i++) {
        ApplyParagraphChanges(rule, chain[i]->fRule);
        ApplyStyleRun(form, *chain[i]);
        ApplyTableChanges(rows, chain[i]->fRule.rows);
    }
}

// Lays the default cell of each style in the chain over one cell, counted from 0. A cell outside
// the record is ignored. The style tag is not touched.
void CWordMLImporter::ApplyRowStyle(const char* id, XRows& rows, short cell)
{
    if (cell < 0 || cell >= kMaxCells) return;
    TStyle* chain[kMaxStyleChain];
    int n = StyleChain(id, chain);
    for (int i = 0; i < n; i++) {
        XRows& source = chain[i]->fRule.rows;
        ApplyRowChanges(source.changeBits, rows.cells[cell], source.defRow);
    }
}

void CWordMLImporter::ApplyRowSubStyles(const char* id, short conditions, XRows& rows, short cell)
{
    if (conditions == 0 || cell < 0 || cell >= kMaxCells || !fStyles) return;
    // A table style shows the conditional formats of the styles it is based on under its own.
    TStyle* chain[kMaxStyleChain];
    int n = StyleChain(id, chain);
    // The condition is the outer loop and the chain the inner one, so a narrower format of a base
    // style beats a wider one of the derived style. If the base shades nwCell and the derived
    // style shades firstRow, the top left cell shows the base's nwCell shading. Within one
    // condition the derived style still wins.
    for (short condition : kCellConditions) {
        if (!(conditions & condition)) continue;
        for (int i = 0; i < n; i++) {
            TStyle* sub = chain[i]->fSubStyles ? chain[i]->fSubStyles->GetStyleByAttr(condition) : nullptr;
            if (!sub) continue;
            XRows& source = sub->fRule.rows;
            ApplyRowChanges(source.changeBits, rows.cells[cell], source.defRow);
        }
    }
}

// The paragraph and run side of the same conditional formats, merged into one record that can be
// laid over many cells. The result belongs to fCellFormats and is good until NewStylesTable clears
// it. Null means that no style of the chain has a format for these conditions, and that answer is
// kept too.
const TCellFormat* CWordMLImporter::CellFormat(TStyle* style, short conditions)
{
    if (!style || conditions == 0) return nullptr;
    auto key = std::make_pair(style, conditions);
    auto known = fCellFormats.find(key);
    if (known != fCellFormats.end()) return known->second.get();
    // Made once for each style and set of conditions: the cells of a table share a few.
    std::unique_ptr<TCellFormat> made(new (std::nothrow) TCellFormat);
    FAILED_NIL(made.get());
    // All change bits start at 0, so what is set in the end comes from the conditional formats and
    // from nothing else.
    std::memset((void*)&made->rule, 0, sizeof made->rule);
    std::memset((void*)&made->form, 0, sizeof made->form);
    TStyle* chain[kMaxStyleChain];
    int n = StyleChain(style->fStyleId, chain);
    bool any = false;
    for (short condition : kCellConditions) {
        if (!(conditions & condition)) continue;
        for (int i = 0; i < n; i++) {
            TStyle* sub = chain[i]->fSubStyles ? chain[i]->fSubStyles->GetStyleByAttr(condition) : nullptr;
            if (!sub) continue;
            // The paragraph and run fields only: the cell fields are laid over the row record.
            LayOver(&made->rule, &made->rule.changeBits, &sub->fRule, &sub->fRule.changeBits, kRuleFields, 0,
                    kRuleFieldCount - 1, kRuleRows);
            ApplyStyleRun(made->form, *sub);
            made->faceMask |= sub->fFaceMask;
            made->faceCsMask |= sub->fFaceCsMask;
            any = true;
        }
    }
    // The record lives in the cache and owns no picture.
    made->form.picData = nullptr;
    TCellFormat* kept = any ? made.get() : nullptr;
    fCellFormats.emplace(key, any ? std::move(made) : nullptr);
    return kept;
}

// Works like ApplyStyleRun: the face words are saved before the copy and rebuilt from the masks
// gathered in CellFormat. The casts are needed because the Apply methods take their source without
// const; they read it and do not write to it.
void CWordMLImporter::ApplyCellFormat(TStyle* style, short conditions, XRule& rule, XForm& form)
{
    const TCellFormat* format = CellFormat(style, conditions);
    if (!format) return;
    const uint32_t face = form.txtFace, faceCs = form.txtFaceCs;
    ApplyParagraphChanges(rule, const_cast<XRule&>(format->rule));
    ApplyRunChanges(form, const_cast<XForm&>(format->form));
    LayFaces(form, face, faceCs, format->form, format->faceMask, format->faceCsMask);
}

// ---------------------------------------------------------------------------------
// Reading the styles part

namespace {

// Null and unknown words give 0, the condition of an ordinary style, which is not among those the
// cells are tested for.
short ConditionOf(const char* type)
{
    static const struct {
        const char* word;
        short condition;
    } conditions[] = {{"wholeTable", kCondWholeTable}, {"firstRow", kCondFirstRow}, {"lastRow", kCondLastRow},
                      {"firstCol", kCondFirstCol},     {"lastCol", kCondLastCol},   {"band1Horz", kCondBand1Horz},
                      {"band2Horz", kCondBand2Horz},   {"band1Vert", kCondBand1Vert}, {"band2Vert", kCondBand2Vert},
                      {"neCell", kCondNeCell},         {"nwCell", kCondNwCell},     {"seCell", kCondSeCell},
                      {"swCell", kCondSwCell}};
    if (!type) return 0;
    for (const auto& c : conditions)
        if (Compare(type, c.word) == 0) return c.condition;
    return 0;
}

// The val attribute copied out of the shared attribute buffer, or null.
const char* ValOf(xmlNode* node, std::string& out)
{
    // A missing attribute gives null, and SetStyleString then empties the field. The returned
    // pointer is into out and holds until out changes.
    short found = 0;
    char* v = GetPropAsChar(node, "val", found);
    if (!found || !v) return nullptr;
    out = v;
    return out.c_str();
}

} // namespace

void CWordMLImporter::NewStylesTable()
{
    // Each document starts from a table of its own: the elements of the last one are gone.
    deleteIf(fStyles);
    fStylesListed = fStylesOpen = fHandingStyles = false;
    // These are indexes into the old table and would name other styles in the new one. The cached
    // cell formats below are keyed by style pointers, which a new style could get again.
    fUsedStyles.clear();
    fCellFormats.clear(); // made of the last table's styles
    fStyles = new (std::nothrow) TStylesArray;
    FAILED_NIL(fStyles);
}

// Both default elements are built into the one fDocDefaults style. Passing that style to
// BuildStyle keeps it from creating a new one and adding it to the table.
void CWordMLImporter::ReadDocDefaults(xmlNode* docDefaults)
{
    for (xmlNode* d = docDefaults->children; d; d = d->next)
        if (wordml::Is(d, "w", "rPrDefault") || wordml::Is(d, "w", "pPrDefault")) BuildStyle(d, fStyles->fDocDefaults);
}

void CWordMLImporter::BuildStylesTable(xmlNode* styles)
{
    NewStylesTable();
    // The styles are indexed here and read when asked for; the element stays with its part.
    for (xmlNode* n = styles ? styles->children : nullptr; n; n = n->next) {
        if (wordml::Is(n, "w", "docDefaults")) ReadDocDefaults(n);
        else if (wordml::Is(n, "w", "style")) fStyles->AddStyleElement(n);
    }
    // Set last on purpose: without a reader StyleAt reads nothing. So no style can be merged with
    // the defaults before they are complete, wherever docDefaults stands among the children.
    fStyles->fReader = this;
}

// The same result from the bytes of the part. The buffer is taken over either way: after false it
// is already freed and the table is empty, so a caller that goes on to the whole parse needs the
// part from elsewhere.
bool CWordMLImporter::BuildStylesTable(char* data, uint32_t length)
{
    NewStylesTable();
    std::vector<xmlNode*> defaults;
    if (!fStyles->IndexPart(data, length, defaults)) return false;
    for (xmlNode* d : defaults) ReadDocDefaults(d);
    fStyles->fReader = this;
    return true;
}

// Called by StyleAt, which puts the result into the slot and so owns it. The order matters: the
// style's own properties first, then the defaults underneath a chain's root, then the list level
// on top, so that the level's fields are not mistaken for the style's own when fOwnRuleBits is
// saved.
TStyle* CWordMLImporter::ReadStyleElement(xmlNode* element)
{
    auto* style = new (std::nothrow) TStyle(this, 0);
    FAILED_NIL(style);
    try {
        BuildStyle(element, style);
        // Each chain reaches the document defaults through its root.
        if (!fStyles->HasStyle(style->fBasedOn)) StartFromDocDefaults(style);
        if (fStylesListed) CompleteStyle(style);
    } catch (...) {
        delete style;
        throw;
    }
    return style;
}

// Reads into the given style, which stays the caller's, or, when none is given, makes one and adds
// it to the table. Styles, the document defaults and the conditional formats of tables all pass
// through here, the last by a call to itself.
void CWordMLImporter::BuildStyle(xmlNode* element, TStyle* style)
{
    if (!element || !fStyles) return;
    TStyle* made = nullptr;
    if (!style) {
        made = new (std::nothrow) TStyle(this, 0);
        FAILED_NIL(made);
        style = made;
    }
    try {
        std::string text;
        short found = 0;
        char* v = GetPropAsChar(element, "type", found);
        if (found && v) {
            if (Compare(v, "paragraph") == 0) style->fType = kStyleParagraph;
            else if (Compare(v, "character") == 0) style->fType = kStyleCharacter;
            else if (Compare(v, "table") == 0) style->fType = kStyleTable;
            else if (Compare(v, "numbering") == 0 || Compare(v, "list") == 0) style->fType = kStyleNumbering;
        }
        v = GetPropAsChar(element, "styleId", found);
        if (found) SetStyleString(style->fStyleId, v);
        short isDefault = GetPropAsBool(element, "default", found);
        if (found) style->fDefault = isDefault;

        static const struct {
            const char* name;
            int32_t flag;
        } flags[] = {{"autoRedefine", kStyleAutoRedefine},   {"hidden", kStyleHidden},
                     {"semiHidden", kStyleSemiHidden},       {"locked", kStyleLocked},
                     {"personal", kStylePersonal},           {"personalCompose", kStylePersonalCompose},
                     {"personalReply", kStylePersonalReply}, {"qFormat", kStyleQFormat},
                     {"unhideWhenUsed", kStyleUnhideWhenUsed}};
        for (xmlNode* n = element->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            bool flagged = false;
            for (const auto& f : flags)
                if (wordml::Is(n, "w", f.name)) {
                    // A flag element that says no sets nothing, but is still recorded as handled,
                    // so that it is not compared with the other names.
                    if (node2YesOrNo(n)) style->fFlags |= f.flag;
                    flagged = true;
                    break;
                }
            if (flagged) continue;
            if (wordml::Is(n, "w", "name")) {
                SetStyleString(style->fName, ValOf(n, text));
            } else if (wordml::Is(n, "w", "basedOn")) {
                SetStyleString(style->fBasedOn, ValOf(n, text));
            } else if (wordml::Is(n, "w", "next")) {
                SetStyleString(style->fNext, ValOf(n, text));
            } else if (wordml::Is(n, "w", "link")) {
                SetStyleString(style->fLink, ValOf(n, text));
            } else if (wordml::Is(n, "w", "pPr")) {
                BuildParagraph(n, style->fPage, style->fRule, style->fForm, style, 0);
            } else if (wordml::Is(n, "w", "rPr")) {
                BuildRun(n, style->fForm, style, 0);
            } else if (wordml::Is(n, "w", "tblPr")) {
                // A style's table properties add to what its row and cell properties read
                // before them, as a table's do not.
                uint64_t before = style->fRule.rows.changeBits;
                char* id = BuildTable(n, style->fRule, style->fForm, style->fRule.rows);
                XFree(id);
                style->fRule.rows.changeBits |= before;
                // The row record is a single field of the rule. Without this bit LayOver would
                // pass it by and the table properties would stay behind when the rule is laid over
                // another.
                BbitSet(&style->fRule.changeBits, kRuleRows);
            } else if (wordml::Is(n, "w", "trPr")) {
                short conditions = 0;
                BuildTableRow(n, conditions, style->fRule.rows);
                BbitSet(&style->fRule.changeBits, kRuleRows);
            } else if (wordml::Is(n, "w", "tcPr")) {
                BuildTableCell(nullptr, 0, 0, n, style->fRule.rows, -1);
                BbitSet(&style->fRule.changeBits, kRuleRows);
            } else if (wordml::Is(n, "w", "tblStylePr")) {
                // Conditional formats belong to a style of the table, never to one of them.
                if (style->fCondition != 0 || style == fStyles->fDocDefaults) continue;
                TStyle* sub = new (std::nothrow) TStyle(this, ConditionOf(GetPropAsChar(n, "type", found)));
                FAILED_NIL(sub);
                try {
                    BuildStyle(n, sub);
                } catch (...) {
                    delete sub;
                    throw;
                }
                // AddStyle drops a style past the limit without a word, so the count is checked
                // here and the surplus style deleted; otherwise nobody would own it.
                if (style->fSubStyles->fCount < kMaxStyleConditions) style->fSubStyles->AddStyle(sub);
                else delete sub;
            } else if (wordml::Is(n, "w", "uiPriority")) {
                long priority = GetPropAsLong(n, "val", found);
                if (found) style->fPriority = (int32_t)priority;
            }
        }
    } catch (...) {
        // made is null when the caller supplied the style, and then nothing is deleted: what was
        // read so far stays in it for the caller to dispose of.
        delete made;
        throw;
    }
    if (!made) return;
    short taken = 0;
    try {
        taken = made->fStyleId ? fStyles->AddStyle(made) : (short)0;
    } catch (...) {
        delete made;
        throw;
    }
    // Refused for want of an id or because the id is already taken. Once accepted, the style
    // belongs to the table.
    if (!taken) delete made;
}

// Fills the engine's form of a style. The records are copied as bytes, so apart from the picture,
// which is cleared, their pointers are shared with the style. The base, next and linked styles are
// given by index, and asking for those indexes marks the three as used.
void CWordMLImporter::CopyStyles(XStyle* out, TStyle* in)
{
    if (!out || !in) return;
    std::memset((void*)out, 0, sizeof *out);
    std::memcpy((void*)&out->styleForm, (void*)&in->fForm, sizeof out->styleForm);
    out->styleForm.picData = nullptr; // pictures stay with the style that owns them
    std::memcpy((void*)&out->styleRule, (void*)&in->fRule, sizeof out->styleRule);
    std::memcpy((void*)&out->stylePage, (void*)&in->fPage, sizeof out->stylePage);
    out->styleAttr = in->fCondition;
    out->styleType = in->fType;
    out->styleFlag = in->fDefault;
    out->styleIndx = in->fIndex;
    out->styleSort = in->fPriority;
    out->styleBits = in->fFlags;
    out->styleBase = fStyles ? (int32_t)fStyles->GetStyleIndx(in->fBasedOn) : -1;
    out->styleNext = fStyles ? (int32_t)fStyles->GetStyleIndx(in->fNext) : -1;
    out->styleLink = fStyles ? (int32_t)fStyles->GetStyleIndx(in->fLink) : -1;
    if (in->fName) {
        // One byte is held back for the closing zero; a longer name is cut.
        size_t keep = Bcut8(in->fName, std::strlen(in->fName), sizeof out->styleName - 1);
        std::memcpy(out->styleName, in->fName, keep);
        out->styleName[keep] = 0;
    }
    long subs = in->fSubStyles ? in->fSubStyles->fCount : 0;
    for (long i = 0; i < subs && out->styleSubCount < kMaxSubStyles; i++) {
        TStyle* sub = in->fSubStyles->GetStyleByIndx(i);
        if (!sub) continue;
        auto* x = (XStyle*)XAlloc(sizeof(XStyle));
        FAILED_NIL(x);
        // Sub-styles of a sub-style are never read, so one level is all there is.
        CopyStyles(x, sub);
        out->styleSub[out->styleSubCount++] = x;
    }
}

// A list level can name a style it belongs to. If the style refers to a list, the first level that
// names its id adds its paragraph fields over the style's own. This needs the list definitions, so
// it runs from ReadStyleElement once they are known, and from UpdateStylesTable for the styles
// read earlier.
void CWordMLImporter::CompleteStyle(TStyle* style)
{
    if (style->fRule.level.ls == 0 || !fListDefs || !style->fStyleId) return;
    TListDef* def = fListDefs->GetOverridedListDef(style->fRule.level.ls);
    if (!def) return;
    for (XListLevel& level : def->fDef.listLevel)
        if (level.levelStyle[0] && Bstrcmp(level.levelStyle, style->fStyleId, 0) == 0) {
            ApplyParagraphChanges(style->fRule, level.levelRule);
            break;
        }
}

// Called once for each style, when Use first marks it. Before the table opens, the mark alone is
// enough, as UpdateStylesTable collects all marked styles.
void CWordMLImporter::StyleUsed(long index)
{
    if (!fStylesOpen) return; // handed over with the others when the table opens
    fUsedStyles.push_back(index);
    HandOverStyles();
}

void CWordMLImporter::HandOverStyles()
{
    // A style handed over names its base, next and linked styles by index, which marks them
    // used in turn: they wait in the list rather than in the stack.
    if (fHandingStyles) return;
    fHandingStyles = true;
    try {
        while (!fUsedStyles.empty()) {
            long index = fUsedStyles.back();
            fUsedStyles.pop_back();
            TStyle* style = fStyles->StyleAt(index);
            if (!style || !fBlock || !fBlock->styles || index > fBlock->styles->GetSize()) continue;
            // An index can reach the list twice; a filled place is left as it is, which also keeps
            // the style already there from being lost.
            if (fBlock->styles->StyleAt(index)) continue;
            auto* x = (XStyle*)XAlloc(sizeof(XStyle));
            FAILED_NIL(x);
            try {
                CopyStyles(x, style);
            } catch (...) {
                // CopyStyles zeroes the record before anything in it can fail, so the count covers
                // just the sub-styles already attached.
                for (short k = 0; k < x->styleSubCount; k++) XFree(x->styleSub[k]);
                XFree(x);
                throw;
            }
            fBlock->styles->ReplaceElementsAt((int32_t)index, &x, 1);
        }
    } catch (...) {
        fHandingStyles = false;
        throw;
    }
    fHandingStyles = false;
}

// Opens the engine's table, after the lists are read. The order is fixed: lists known, empty
// places made, styles marked so far collected, table opened, and then the defaults marked, which
// from here on hands them over at once.
void CWordMLImporter::UpdateStylesTable()
{
    if (!fStyles) return;
    // The lists are known now: the styles read so far take their levels, the others as
    // they are read.
    fStylesListed = true;
    // The slots are looked at directly instead of through StyleAt, which would read every style
    // that nothing has asked for yet.
    for (long i = 1; i <= fStyles->fCount; i++)
        if (TStyle* style = *(TStyle**)fStyles->ComputeAddress(i)) CompleteStyle(style);
    // Every style keeps its place in the engine's table; only those that something refers
    // to are filled in. The first style (which a writer of the styles takes for its default)
    // and the default of each type go in whether or not the text names them.
    if (!fBlock || !fBlock->styles) return;
    // One empty place for each style keeps the indexes of both tables equal. With five styles, of
    // which the text uses 3, style 3 is based on 2 and 1 is the default, places 1, 2 and 3 are
    // filled and 4 and 5 stay empty.
    for (long i = 1; i <= fStyles->fCount; i++) CBaseTask::AddStyle(nullptr, fBlock);
    for (long i = 1; i <= fStyles->fCount; i++)
        if (fStyles->IsUsed(i)) fUsedStyles.push_back(i);
    fStylesOpen = true;
    fStyles->Use(1);
    for (short type : {kStyleParagraph, kStyleCharacter, kStyleTable, kStyleNumbering})
        fStyles->GetStyleIndx(fStyles->GetDefStyle(type));
    // Still needed after the calls above: if the first style and the defaults were all marked
    // earlier, none of those calls started the hand-over, and the collected list is still waiting.
    HandOverStyles();
}
