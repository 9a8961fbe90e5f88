/* Latency yardstick: the least a program can do to deliver a command frame. Connects to
 * 127.0.0.1:7999 and writes the 4-byte big-endian length and the payload given as argv[1]. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    const size_t len = strlen(argv[1]);
    unsigned char header[4] = {(unsigned char)(len >> 24), (unsigned char)(len >> 16), (unsigned char)(len >> 8),
                               (unsigned char)len};
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(7999);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, (struct sockaddr *)&a, sizeof a) != 0) return 1;
    if (send(fd, header, 4, MSG_NOSIGNAL) != 4) return 1;
    if (send(fd, argv[1], len, MSG_NOSIGNAL) != (ssize_t)len) return 1;
    close(fd);
    return 0;
}
