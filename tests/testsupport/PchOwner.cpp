// Owns the precompiled header of the test programs (see tests/CMakeLists.txt); it is never run.
int main()
{
    return 0;
}
