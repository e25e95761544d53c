// Contract (platform/machine.h): none (the memory routines the compiler calls on its own).
// The three memory routines the compiler calls on its own (struct copies, large
// initialisers). String instructions use ES = DS, which the start-up code guarantees.
typedef __SIZE_TYPE__ size_t;

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
    void* d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(count) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    if ((const char*)to <= (const char*)from) return memcpy(to, from, count);
    // Backwards, from the last byte, when the areas overlap that way.
    char* d = (char*)to + count - 1;
    const char* s = (const char*)from + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t count) {
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return to;
}
}
