// Csound scores.
import { csoundMode } from './csound-common';

export default csoundMode('csound-score', 'score');
