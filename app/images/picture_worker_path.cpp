// Apart from the other sources, so that the build folder in it changes no other object.
namespace vl {

const char* builtPictureWorkerProgram() { return VL_PICTURE_WORKER_PROGRAM; }

const char* pictureWorkerBuildFolder() { return VL_PICTURE_WORKER_BUILD_FOLDER; }

} // namespace vl
