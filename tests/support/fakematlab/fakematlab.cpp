// Simulated MATLAB engine. One process-wide session state behind a mutex;
// every entry point may be called from any thread.
#include "fakematlab.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The values are MATLAB's own class numbers and cross the C interface as plain int. Double to
// UInt64 are consecutive, which the range check in mxCreateNumericArray relies on.
enum ClassId {
    Unknown = 0, Logical = 3, Char = 4, Double = 6, Single = 7, Int8 = 8, UInt8 = 9,
    Int16 = 10, UInt16 = 11, Int32 = 12, UInt32 = 13, Int64 = 14, UInt64 = 15
};

// Char takes two bytes, as in MATLAB. The default covers Double, Int64 and UInt64.
size_t elementSize(int id)
{
    switch (id) {
    case Logical: case Int8: case UInt8: return 1;
    case Char: case Int16: case UInt16: return 2;
    case Single: case Int32: case UInt32: return 4;
    default: return 8;
    }
}

} // namespace

// An array of up to 8-byte elements kept as raw bytes in column-major order. data must hold
// count() * elementSize(classId) bytes, so code that builds an array sets classId and dims before
// it sizes data. get and set do no bounds check.
struct FakeArray
{
    int classId = Double;
    std::vector<size_t> dims;
    std::vector<unsigned char> data;

    size_t count() const
    {
        // Without dims the product is 1 although data is empty, so dims must be set before the
        // elements are used. A dimension of 0 gives 0 elements.
        size_t n = 1;
        for (size_t d : dims)
            n *= d;
        return n;
    }
    // i is the linear column-major index. memcpy is used because data is a byte buffer that must
    // not be read through pointers to other types. 64-bit integers beyond 2^53 can lose low digits
    // in the double.
    double get(size_t i) const
    {
        const unsigned char* p = data.data() + i * elementSize(classId);
        switch (classId) {
        case Double: { double v; std::memcpy(&v, p, 8); return v; }
        case Single: { float v; std::memcpy(&v, p, 4); return v; }
        case Logical: case UInt8: return *p;
        case Int8: return double(int8_t(*p));
        case Char: case UInt16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        case Int16: { int16_t v; std::memcpy(&v, p, 2); return v; }
        case Int32: { int32_t v; std::memcpy(&v, p, 4); return v; }
        case UInt32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
        case Int64: { int64_t v; std::memcpy(&v, p, 8); return double(v); }
        default: { uint64_t v; std::memcpy(&v, p, 8); return double(v); }
        }
    }
    // Integer classes round half away from zero and saturate, as MATLAB does.
    void set(size_t i, double v)
    {
        unsigned char* p = data.data() + i * elementSize(classId);
        // Clamping comes before the cast, because converting a double outside the target's range
        // is undefined in C++. For UInt8, 300 becomes 255 and -4 becomes 0; for Int8, -2.5 becomes
        // -3. NaN has no integer value and is stored as 0.
        auto integer = [v](double lo, double hi) {
            if (std::isnan(v))
                return 0.0;
            return std::min(hi, std::max(lo, std::round(v)));
        };
        switch (classId) {
        case Double: std::memcpy(p, &v, 8); break;
        case Single: { float f = float(v); std::memcpy(p, &f, 4); break; }
        // Not rounded: anything other than zero is stored as 1, so 0.3 is true.
        case Logical: *p = v != 0; break;
        case UInt8: *p = uint8_t(integer(0, 255)); break;
        case Int8: *p = uint8_t(int8_t(integer(-128, 127))); break;
        case Char: case UInt16: { uint16_t x = uint16_t(integer(0, 65535)); std::memcpy(p, &x, 2); break; }
        case Int16: { int16_t x = int16_t(integer(-32768, 32767)); std::memcpy(p, &x, 2); break; }
        case Int32: { int32_t x = int32_t(integer(-2147483648.0, 2147483647.0)); std::memcpy(p, &x, 4); break; }
        case UInt32: { uint32_t x = uint32_t(integer(0, 4294967295.0)); std::memcpy(p, &x, 4); break; }
        // The upper limit is the largest double below 2^63, since 2^63 itself does not fit
        // int64_t. The UInt64 case does the same just below 2^64.
        case Int64: { int64_t x = int64_t(integer(-9.2233720368547758e18, 9.2233720368547748e18)); std::memcpy(p, &x, 8); break; }
        default: { uint64_t x = uint64_t(integer(0, 1.8446744073709550e19)); std::memcpy(p, &x, 8); break; }
        }
    }
};

namespace {

// Counts the arrays in the hands of callers: newArray and engGetVariable raise it, mxDestroyArray
// lowers it. Values in g_variables are not included. It is atomic because creating and destroying
// arrays does not take g_mutex.
std::atomic<long> g_live{0};
// Guards the session values below. evaluate and runStatement use those without locking, so their
// caller must hold it, and they must not lock it themselves because the mutex is not recursive.
std::mutex g_mutex;
// Never destroyed: the bridge may close its session from the process's
// exit handlers, after this library's static objects would be gone.
std::map<std::string, FakeArray>& g_variables = *new std::map<std::string, FakeArray>;
std::string& g_startCommand = *new std::string;
std::string& g_workingDirectory = *new std::string;
std::string& g_lastCommand = *new std::string;
int g_openFails = 0;
int g_openDelayMs = 0;
// Only its address matters: it is the non-null handle engOpen returns. The other entry points
// ignore the handle, so there is a single session.
int g_sessionToken = 0;
// The caller's memory, not owned here. It must stay valid until another buffer is set, or until
// engClose or a successful engOpen drops the pointer.
char* g_outputBuffer = nullptr;
int g_outputSize = 0;

// The result is zero-filled and belongs to the caller, who returns it through mxDestroyArray so
// that g_live goes down again.
FakeArray* newArray(int classId, std::vector<size_t> dims)
{
    auto* a = new FakeArray;
    a->classId = classId;
    a->dims = std::move(dims);
    a->data.assign(a->count() * elementSize(classId), 0);
    ++g_live;
    return a;
}

// Ends an evaluation from any depth of the parser. engEvalString catches it and turns message into
// output text, so it does not leave the C interface.
struct EvalError
{
    std::string message;
};

// Newlines are not stripped; engEvalString has already split the command at them.
std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Splits at top-level `sep` (outside brackets, parentheses and quotes).
std::vector<std::string> splitTop(const std::string& s, const char* seps)
{
    // Empty parts are kept and there is at least one part, so callers skip blanks themselves. With
    // ";\n", "x = [1 2; 3 4]; disp(x)" gives "x = [1 2; 3 4]" and " disp(x)", because the first
    // semicolon is inside brackets.
    std::vector<std::string> parts;
    std::string cur;
    int depth = 0;
    bool quoted = false;
    bool comment = false; // '%' outside quotes up to the line's end
    for (char c : s) {
        if (comment && c != '\n')
            continue;
        // The newline that ends a comment is processed further and can act as a separator, so "a =
        // 1 % x\nb = 2" still gives two statements.
        comment = false;
        if (c == '%' && !quoted) {
            comment = true;
            continue;
        }
        // A doubled quote inside a text switches the flag off and on again with nothing in
        // between, so 'it''s; ok' stays in one piece.
        if (c == '\'' && depth >= 0)
            quoted = !quoted;
        if (!quoted) {
            if (c == '[' || c == '(')
                ++depth;
            else if (c == ']' || c == ')')
                --depth;
            else if (depth == 0 && std::strchr(seps, c)) {
                parts.push_back(cur);
                cur.clear();
                continue;
            }
        }
        cur += c;
    }
    parts.push_back(cur);
    return parts;
}

// evaluate treats these names as conversion functions of one argument.
const std::map<std::string, int>& typeNames()
{
    static const std::map<std::string, int> names = {
        {"double", Double}, {"single", Single}, {"int8", Int8}, {"uint8", UInt8},
        {"int16", Int16}, {"uint16", UInt16}, {"int32", Int32}, {"uint32", UInt32},
        {"int64", Int64}, {"uint64", UInt64}, {"logical", Logical}, {"char", Char}};
    return names;
}

// Declared ahead because matrix and evaluate call each other.
FakeArray evaluate(const std::string& text);

FakeArray scalar(double v)
{
    FakeArray a;
    a.classId = Double;
    a.dims = {1, 1};
    a.data.resize(8);
    a.set(0, v);
    return a;
}

// One element for each byte, with no decoding of multi-byte characters. The cast to unsigned char
// matters: a byte from 0x80 up could otherwise be negative, and set would clamp it to 0.
FakeArray text(const std::string& s)
{
    FakeArray a;
    a.classId = Char;
    a.dims = {1, s.size()};
    a.data.resize(2 * s.size());
    for (size_t i = 0; i < s.size(); ++i)
        a.set(i, double(static_cast<unsigned char>(s[i])));
    return a;
}

// The reverse of text for codes that fit a byte. It does not check the class, so a numeric array
// is read as character codes.
std::string asText(const FakeArray& a)
{
    std::string s;
    for (size_t i = 0; i < a.count(); ++i)
        s += char(int(a.get(i)));
    return s;
}

// [1 2 3; 4 5 6]: rows by ';', columns by spaces or commas; double.
FakeArray matrix(const std::string& body)
{
    std::vector<std::vector<double>> rows;
    for (const std::string& row : splitTop(body, ";")) {
        std::vector<double> values;
        std::string r = row;
        std::replace(r.begin(), r.end(), ',', ' ');
        // Repeated blanks give empty items, which are skipped. Each item goes through evaluate, so
        // a variable or a conversion can be an element if its value is a single one; the matrix is
        // double whatever the class of its elements.
        for (const std::string& item : splitTop(r, " \t")) {
            const std::string t = trim(item);
            if (t.empty())
                continue;
            const FakeArray v = evaluate(t);
            if (v.count() != 1)
                throw EvalError{"matrix elements must be scalars"};
            values.push_back(v.get(0));
        }
        // Empty rows are dropped, so "[1 2;]" has one row and "[]" becomes 0 by 0.
        if (!values.empty())
            rows.push_back(values);
    }
    FakeArray a;
    a.classId = Double;
    const size_t r = rows.size(), k = r ? rows[0].size() : 0;
    for (const auto& row : rows)
        if (row.size() != k)
            throw EvalError{"Dimensions of arrays being concatenated are not consistent."};
    a.dims = {r, k};
    a.data.resize(r * k * 8);
    // Column-major order: "[1 2 3; 4 5 6]" has r = 2 and is stored as 1 4 2 5 3 6.
    for (size_t i = 0; i < r; ++i)
        for (size_t j = 0; j < k; ++j)
            a.set(j * r + i, rows[i][j]);
    return a;
}

// Tries the forms in turn: matrix, quoted text, number, function call, variable. Whatever fits
// none of them throws EvalError. The caller must hold g_mutex, as variables are looked up here.
FakeArray evaluate(const std::string& expression)
{
    const std::string e = trim(expression);
    if (e.empty())
        throw EvalError{"empty expression"};
    if (e.front() == '[' && e.back() == ']')
        return matrix(e.substr(1, e.size() - 2));
    if (e.front() == '\'' && e.back() == '\'' && e.size() >= 2) {
        std::string s;
        // The loop leaves out the two outer quotes, and a doubled quote inside counts as one:
        // 'it''s' becomes it's.
        for (size_t i = 1; i + 1 < e.size(); ++i) {
            s += e[i];
            if (e[i] == '\'' && e[i + 1] == '\'')
                ++i;
        }
        return text(s);
    }
    if (std::isdigit(static_cast<unsigned char>(e.front())) || e.front() == '-' || e.front() == '.') {
        char* end = nullptr;
        const double v = std::strtod(e.c_str(), &end);
        // strtod stops at the first character it cannot use, so the whole text must be consumed.
        // There is no arithmetic: "1+2" is a parse error.
        if (end && *end == 0)
            return scalar(v);
        throw EvalError{"parse error near " + e};
    }
    const size_t open = e.find('(');
    // "int8([1 300])" is split into the function int8 and the argument "[1 300]". Variables are
    // not considered in this branch, so indexing such as x(2) ends in "Undefined function".
    if (open != std::string::npos && e.back() == ')') {
        const std::string function = trim(e.substr(0, open));
        const std::vector<std::string> args = splitTop(e.substr(open + 1, e.size() - open - 2), ",");
        auto type = typeNames().find(function);
        if (type != typeNames().end() && args.size() == 1) {
            const FakeArray in = evaluate(args[0]);
            FakeArray out;
            out.classId = type->second;
            out.dims = in.dims;
            out.data.resize(in.count() * elementSize(out.classId));
            // Elements are converted one by one through double, with the rounding and limits of
            // set: int8([1 300]) gives 1 and 127.
            for (size_t i = 0; i < in.count(); ++i)
                out.set(i, in.get(i));
            return out;
        }
        if (function == "repmat" && args.size() == 3) {
            const FakeArray in = evaluate(args[0]);
            const size_t m = size_t(evaluate(args[1]).get(0)), n = size_t(evaluate(args[2]).get(0));
            if (in.dims.size() != 2 || in.dims[0] != 1 || m != 1)
                throw EvalError{"repmat: only rows repeated sideways"};
            FakeArray out;
            out.classId = in.classId;
            out.dims = {1, in.dims[1] * n};
            out.data.resize(out.count() * elementSize(out.classId));
            // repmat([1 2], 1, 3) gives 1 2 1 2 1 2. An empty input row makes count() 0, so the
            // modulo by zero is not reached.
            for (size_t i = 0; i < out.count(); ++i)
                out.set(i, in.get(i % in.dims[1]));
            return out;
        }
        throw EvalError{"Undefined function '" + function + "'."};
    }
    auto found = g_variables.find(e);
    if (found != g_variables.end())
        return found->second;
    throw EvalError{"Undefined function or variable '" + e + "'."};
}

// Numbers are printed row by row with %g, so six significant digits remain: 1234567 appears as
// 1.23457e+06. Dimensions beyond the second are laid side by side as more columns; an array with
// no rows gives an empty string.
std::string display(const FakeArray& a)
{
    if (a.classId == Char)
        return asText(a) + "\n";
    std::string out;
    const size_t rows = a.dims.empty() ? 0 : a.dims[0];
    const size_t cols = rows ? a.count() / rows : 0;
    char number[64];
    for (size_t i = 0; i < rows; ++i) {
        for (size_t j = 0; j < cols; ++j) {
            std::snprintf(number, sizeof(number), "%s%g", j ? "   " : "", a.get(j * rows + i));
            out += number;
        }
        out += "\n";
    }
    return out;
}

void runStatement(const std::string& statement, std::string& output)
{
    const std::string s = trim(statement);
    if (s.empty() || s[0] == '%')
        return;
    const size_t open = s.find('(');
    // Without a parenthesis, open is npos and head is the whole statement. For "x = int8(3)" head
    // is "x = int8", which matches no command, so the statement goes on to the assignment branch.
    const std::string head = trim(s.substr(0, open));
    const std::string inner = open != std::string::npos && s.back() == ')'
        ? s.substr(open + 1, s.size() - open - 2) : std::string();
    if (head == "disp") {
        output += display(evaluate(inner));
    } else if (head == "cd") {
        // Only the recorded text changes; the process keeps its real working directory. The form
        // without parentheses also evaluates its argument, so the path must be quoted or held in a
        // variable.
        g_workingDirectory = asText(evaluate(inner));
    } else if (s.compare(0, 3, "cd ") == 0) {
        g_workingDirectory = asText(evaluate(s.substr(3)));
    } else if (head == "error") {
        throw EvalError{asText(evaluate(inner))};
    } else {
        // There must be exactly one top-level "=". A bare expression gives one part and "a == b"
        // three, and both are parse errors, while x = 'a=b' is accepted because the second sign is
        // quoted.
        const std::vector<std::string> sides = splitTop(s, "=");
        if (sides.size() != 2)
            throw EvalError{"parse error: " + s};
        const std::string name = trim(sides[0]);
        if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0]))))
            throw EvalError{"invalid variable name " + name};
        g_variables[name] = evaluate(sides[1]);
    }
}

} // namespace

extern "C" {

// Never defined, so callers can only pass the pointer around.
typedef struct FakeEngine FakeEngine;

// The start command is recorded even if opening fails. The delay runs with the lock held, so other
// calls that need the lock wait as well. A failed open leaves the variables as they were; a
// successful one starts with none and without an output buffer.
FAKE_MATLAB_EXPORT FakeEngine* engOpen(const char* startCommand)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_startCommand = startCommand ? startCommand : "";
    if (g_openDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_openDelayMs));
    if (g_openFails)
        return nullptr;
    g_variables.clear();
    g_outputBuffer = nullptr;
    g_outputSize = 0;
    return reinterpret_cast<FakeEngine*>(&g_sessionToken);
}

// Arrays obtained earlier from engGetVariable are copies and stay usable; they still have to be
// destroyed.
FAKE_MATLAB_EXPORT int engClose(FakeEngine*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_variables.clear();
    g_outputBuffer = nullptr;
    return 0;
}

FAKE_MATLAB_EXPORT int engOutputBuffer(FakeEngine*, char* buffer, int size)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_outputBuffer = buffer;
    g_outputSize = size;
    return 0;
}

// Output of each evaluation replaces the buffer's content; zero-terminated
// only when it fits.
FAKE_MATLAB_EXPORT int engEvalString(FakeEngine*, const char* command)
{
    std::string output;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lastCommand = command ? command : "";
    }
    // Statements run one by one without the lock so a pause does not
    // block reads of the controls.
    for (const std::string& statement : splitTop(command ? command : "", ";\n")) {
        double pauseSeconds = 0;
        {
            // Held for one statement only and released before the pause below, which is why the
            // pause is recognised here and not in runStatement.
            std::lock_guard<std::mutex> lock(g_mutex);
            try {
                const std::string s = trim(statement);
                // For "pause(0.5)", ten characters long, substr(6, 3) gives "0.5". An empty
                // statement fails the comparison, so back() is not called on an empty string.
                if (s.compare(0, 6, "pause(") == 0 && s.back() == ')')
                    pauseSeconds = evaluate(s.substr(6, s.size() - 7)).get(0);
                else
                    runStatement(statement, output);
            } catch (const EvalError& error) {
                // Output of the earlier statements is kept and the later statements are not run.
                // The function still returns 0, so a caller learns of the error only from this
                // text.
                output += "Error: " + error.message + "\n";
                break;
            }
        }
        if (pauseSeconds > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
    }
    // The buffer is read after the statements have run, so one that was replaced or dropped during
    // a pause is respected.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_outputBuffer && g_outputSize > 0) {
        const size_t n = std::min(output.size(), size_t(g_outputSize));
        std::memcpy(g_outputBuffer, output.data(), n);
        if (n < size_t(g_outputSize))
            g_outputBuffer[n] = 0;
    }
    return 0;
}

// Stores a copy under the name, replacing an earlier value. The caller keeps the array and must
// still destroy it.
FAKE_MATLAB_EXPORT int engPutVariable(FakeEngine*, const char* name, const FakeArray* array)
{
    if (!name || !array)
        return 1;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_variables[name] = *array;
    return 0;
}

FAKE_MATLAB_EXPORT FakeArray* engGetVariable(FakeEngine*, const char* name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_variables.find(name ? name : "");
    if (found == g_variables.end())
        return nullptr;
    // A copy in one pass (not zeroed first): the caller's reads are timed.
    auto* a = new FakeArray(found->second);
    ++g_live;
    return a;
}

FAKE_MATLAB_EXPORT FakeArray* mxCreateNumericArray(size_t ndim, const size_t* dims, int classId, int complexity)
{
    // Only real numeric classes are accepted; Logical and Char lie below Double and give null.
    if (complexity != 0 || classId < Double || classId > UInt64)
        return nullptr;
    std::vector<size_t> sizes(dims, dims + ndim);
    // An array has at least two dimensions, as in MATLAB: {5} becomes 5 by 1, and no dimensions at
    // all become 1 by 1.
    while (sizes.size() < 2)
        sizes.push_back(1);
    return newArray(classId, sizes);
}

FAKE_MATLAB_EXPORT void mxDestroyArray(FakeArray* array)
{
    if (!array)
        return;
    delete array;
    --g_live;
}

// Points into the array itself and is writable despite the const parameter. It is valid until
// mxDestroyArray. Writes made after engPutVariable do not reach the session, which has its own
// copy.
FAKE_MATLAB_EXPORT void* mxGetData(const FakeArray* array)
{
    return const_cast<unsigned char*>(array->data.data());
}

FAKE_MATLAB_EXPORT int mxGetClassID(const FakeArray* array)
{
    return array->classId;
}

FAKE_MATLAB_EXPORT size_t mxGetNumberOfDimensions(const FakeArray* array)
{
    return array->dims.size();
}

// Also points into the array; mxGetNumberOfDimensions tells how many entries may be read.
FAKE_MATLAB_EXPORT const size_t* mxGetDimensions(const FakeArray* array)
{
    return array->dims.data();
}

} // extern "C"

// Back at its earlier value once the caller has destroyed the arrays it created or fetched.
long fakeMatlabLiveArrays()
{
    return g_live.load();
}

// The pointer is used after the lock is released, so read or copy the text before another engOpen
// can change it.
const char* fakeMatlabLastStartCommand()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_startCommand.c_str();
}

const char* fakeMatlabWorkingDirectory()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_workingDirectory.c_str();
}

// Set before the first statement runs, so the command can already be read while it is in a pause.
// The next engEvalString replaces the text behind the pointer.
const char* fakeMatlabLastCommand()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lastCommand.c_str();
}

// Any value other than 0 makes engOpen return null until 0 is set again.
void fakeMatlabSetOpenFails(int fails)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_openFails = fails;
}

void fakeMatlabSetOpenDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_openDelayMs = ms;
}

// Writes the raw element bytes in column-major order, without class or dimensions, so the reader
// must know both. Returns 1 for an unknown variable, a file that cannot be opened or a short
// write; an empty variable gives an empty file and 0.
int fakeMatlabDumpVariable(const char* name, const char* path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = g_variables.find(name ? name : "");
    if (found == g_variables.end())
        return 1;
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return 1;
    const size_t n = std::fwrite(found->second.data.data(), 1, found->second.data.size(), f);
    std::fclose(f);
    return n == found->second.data.size() ? 0 : 1;
}
