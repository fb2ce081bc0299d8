// The remote-files library: SFTP and FTP clients, the connection pool and transfers.
namespace vl::remote {
int library_marker() { return 0; }
}  // namespace vl::remote
