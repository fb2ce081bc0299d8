// Csound orchestras, unified ".csd" files and user-defined opcodes.
import { csoundMode } from './csound-common';

export default csoundMode('csound', 'orchestra');
