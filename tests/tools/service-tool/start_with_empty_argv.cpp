// Starts a program with an empty argument vector and an empty environment, which python cannot.
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: start-with-empty-argv PROGRAM\n");
        return 127;
    }
    char* const nothing[] = { nullptr };
    execve(argv[1], nothing, nothing);
    perror(argv[1]);
    return 127;
}
