// The interface of an object that writes itself to a buffered stream and reads itself
// back.
#pragma once

namespace Util {

class StreamBuffer;

class Persistable {
public:
    virtual void Store(StreamBuffer& out) const = 0;
    virtual void Restore(StreamBuffer& in) = 0;

protected:
    // Never destroyed through this interface.
    ~Persistable() = default;
};

} // namespace Util
