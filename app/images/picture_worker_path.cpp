// Apart from the other sources, so that the build folder in it changes no other object.
namespace vl {

const char* builtPictureWorkerProgram() { return VL_PICTURE_WORKER_PROGRAM; }

} // namespace vl
